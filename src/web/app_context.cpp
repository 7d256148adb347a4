#include "web/app_context.h"

namespace vemora {

std::string_view content_security_policy() {
  return "default-src 'self'; "
         "style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob:; "
         "connect-src 'self'; "
         "media-src 'self'";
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
