#include "store/machine_tags.h"

#include <openssl/evp.h>

#include <algorithm>

#include "store/maker_tag.h"
#include "store/store_data.h"

namespace vemora {

std::optional<std::string> machine_fingerprint(std::string_view machine_id, std::string_view tag) {
  std::string key(kMachineFingerprintKey);
  key += tag;
  unsigned char digest[EVP_MAX_MD_SIZE];
  size_t size = 0;
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(), key.size(),
                reinterpret_cast<const unsigned char*>(machine_id.data()), machine_id.size(), digest, sizeof digest,
                &size) == nullptr) {
    return std::nullopt;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * size);
  for (size_t i = 0; i < size; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0xF]);
  }
  return hex;
}

namespace {

// A tag no machine of the list holds and that is not the stored one: a new
// machine's ids must be told from every other machine's.
std::string new_tag(const StoreData& data, const std::function<uint64_t()>& random) {
  for (;;) {
    std::string tag = maker_tag_from(random());
    const bool held = tag == data.maker_tag ||
                      std::ranges::any_of(data.machine_tags, [&](const MachineTag& m) { return m.tag == tag; });
    if (!held) return tag;
  }
}

}  // namespace

TagAtStart take_machine_tag(StoreData& data, const std::optional<std::string>& machine_id,
                            const std::function<uint64_t()>& random) {
  const bool has_tag = data.maker_tag && is_maker_tag(*data.maker_tag);
  if (machine_id) {
    for (const MachineTag& machine : data.machine_tags) {
      if (!is_maker_tag(machine.tag) || machine_fingerprint(*machine_id, machine.tag) != machine.fingerprint) continue;
      if (data.maker_tag == machine.tag) return TagAtStart::Kept;
      data.maker_tag = machine.tag;
      return TagAtStart::Taken;
    }
    // A store that never knew a machine (the build before, or runs where the
    // system offered no id) made its tag here as far as anyone can tell: two
    // computers that already share it keep it.
    const bool bind = has_tag && data.machine_tags.empty();
    std::string tag = bind ? *data.maker_tag : new_tag(data, random);
    if (std::optional<std::string> fingerprint = machine_fingerprint(*machine_id, tag)) {
      data.machine_tags.push_back(MachineTag{tag, std::move(*fingerprint)});
      data.maker_tag = std::move(tag);
      return bind ? TagAtStart::Bound : TagAtStart::Made;
    }
  }
  if (has_tag) return TagAtStart::Kept;
  data.maker_tag = new_tag(data, random);
  return TagAtStart::Made;
}

}  // namespace vemora
