#include "web/app_context.h"

namespace vemora {

std::string_view content_security_policy() {
  return "default-src 'self'; "
         "style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob:; "
         "connect-src 'self'; "
         // The scene films play from blob addresses: the web view's media
         // player opens no custom scheme.
         "media-src 'self' blob:; "
         // No other site may frame the page (and click through it), and no
         // injected tag may move its links or forms elsewhere.
         "frame-ancestors 'none'; "
         "base-uri 'none'; "
         "form-action 'none'";
}

AppContext build_app_context() {
  return AppContext{
      .product_name = kProductName,
      .version = kAppVersion,
      .identifier = kApplicationId,
      .package_name = kPackageName,
      .description = kDescription,
      .content_security_policy = content_security_policy(),
      .assets = &AssetTable::embedded(),
  };
}

}  // namespace vemora
