#pragma once
// Distances from one fixed point, exactly as distance_m measures them (the
// same operations in the same order, so the same whole metres), with the
// point's own share worked out once. A pass over the place index measures
// from the home to every record; the home's cosine need not be taken 77,000
// times.

#include <cstdint>

namespace vemora {

class DistanceFrom {
 public:
  DistanceFrom(double lat, double lon);
  // distance_m(lat, lon of the point, to_lat, to_lon).
  uint32_t to(double to_lat, double to_lon) const;

  // True when the latitudes alone put the other point more than `metres`
  // away: a great circle is never shorter than the meridian arc between its
  // ends' latitudes, so to() would give more than `metres` too. A cheap test
  // before the full distance for passes that only keep what lies within a
  // radius. False whenever it cannot tell (a latitude off the globe).
  bool beyond_by_latitude(double to_lat, uint32_t metres) const;

 private:
  double lat_;
  double lon_;
  double cos_lat_;
};

}  // namespace vemora
