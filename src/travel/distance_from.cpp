/*
 * Measures great-circle distances from one fixed point by the haversine formula, with that point's
 * cosine taken once in the constructor. beyond_by_latitude is a cheaper test that needs no
 * trigonometry.
 */
#include "travel/distance_from.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace vemora {
namespace {

// As distance_m has them.
constexpr double kEarthRadiusM = 6'371'000.0;
constexpr double kDegToRad = std::numbers::pi / 180.0;

}  // namespace

DistanceFrom::DistanceFrom(double lat, double lon) : lat_(lat), lon_(lon), cos_lat_(std::cos(lat * kDegToRad)) {}

uint32_t DistanceFrom::to(double to_lat, double to_lon) const {
  const double phi2 = to_lat * kDegToRad;
  const double half_dlat = std::sin((to_lat - lat_) * kDegToRad / 2);
  const double half_dlon = std::sin((to_lon - lon_) * kDegToRad / 2);
  const double a = half_dlat * half_dlat + cos_lat_ * std::cos(phi2) * half_dlon * half_dlon;
  const double d = std::round(2 * kEarthRadiusM * std::asin(std::sqrt(a)));
  // Converting NaN or a value too large for uint32_t would be undefined behaviour, so both are
  // dealt with before the cast.
  if (std::isnan(d) || d <= 0) return 0;
  constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
  if (d >= static_cast<double>(kMax)) return kMax;
  return static_cast<uint32_t>(d);
}

bool DistanceFrom::beyond_by_latitude(double to_lat, uint32_t metres) const {
  // Written as a negation so that a NaN latitude also ends here.
  if (!(std::abs(to_lat) <= 90.0 && std::abs(lat_) <= 90.0)) return false;
  // A metre of slack covers the rounding of both computations.
  return std::abs(to_lat - lat_) * kDegToRad * kEarthRadiusM > static_cast<double>(metres) + 1.0;
}

}  // namespace vemora
