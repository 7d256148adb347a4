#pragma once
// Which tag (store/maker_tag.h) is this installation's on the machine it
// runs on.
//
// A data folder copied to another computer carries its tag along, and two
// computers making ids under one tag each take the other's segments for
// their own. So the store keeps, for every machine it has run on, the tag
// made there beside that machine's fingerprint, and a start takes the tag of
// its own machine's fingerprint: the first start on another machine makes a
// tag of its own, and the tag made before stays the other machine's, as do
// the ids made under it. The fingerprint is an HMAC-SHA-256 of the system's
// machine id (platform/machine_id.h) keyed by the program's own key and the
// tag: the id itself is never kept, and a fingerprint names the machine to
// this store alone. The list stays on this computer: no backup or usage
// statistic carries it, and a replace or a deletion of everything keeps it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/record.h"

namespace vemora {

struct StoreData;

// A machine the store has run on.
struct MachineTag {
  std::string tag;          // made on that machine
  std::string fingerprint;  // machine_fingerprint(its machine id, tag)
  bool operator==(const MachineTag&) const = default;
};

// The program's part of every fingerprint's key: the same for every copy of
// the program, so a fingerprint is found again by any version.
inline constexpr std::string_view kMachineFingerprintKey = "119830978741860ef2775d34a9d815bf";

// HMAC-SHA-256 of `machine_id` keyed by kMachineFingerprintKey followed by
// `tag`, in lowercase hex; none when the crypto library offers no HMAC.
std::optional<std::string> machine_fingerprint(std::string_view machine_id, std::string_view tag);

// How a start came by its tag.
enum class TagAtStart : uint8_t {
  Kept,   // the stored tag as it was: no machine id, or the stored tag was this machine's already
  Taken,  // the tag this machine made on an earlier start here (the data came back from elsewhere)
  Bound,  // the stored tag bound to this machine: a store of the build before, its first start here
  Made,   // a new tag, made on a machine the store has not run on (or for a store without one)
};

// Sets `data.maker_tag` to the tag of the machine whose id is `machine_id`
// (none: the system offers none), making one with `random` where the store
// has not run on this machine and recording it in `data.machine_tags`.
// Without a machine id the stored tag stays, or a new one is made where
// there is none, the list left as it is. Runs at start, before any id is
// made.
TagAtStart take_machine_tag(StoreData& data, const std::optional<std::string>& machine_id,
                            const std::function<uint64_t()>& random);

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::MachineTag> {
  using T = vemora::MachineTag;
  static constexpr std::string_view name = "MachineTag";
  static constexpr auto fields = field_list(
      field("tag", &T::tag),
      field("fingerprint", &T::fingerprint)
  );
  static T make_default() { return T{}; }
};
