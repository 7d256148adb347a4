/*
 * Each call opens its own session bus connection, builds one method call, waits for the reply and
 * lets the connection go on return. Failures on the way come back as text, not exceptions. The
 * URIs go out as given, so callers encode paths with file_uri first.
 */
#include "platform/linux/file_manager.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace vemora {
namespace {

// Flushes and closes before dropping the reference. The message is declared after the bus, so it
// is released first.
struct BusCloser {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};

// sd-bus returns errors as negative errno values; either sign is accepted here.
std::string errno_text(int r) { return std::strerror(r < 0 ? -r : r); }

}  // namespace

std::expected<void, std::string> file_manager_show_items(const std::vector<std::string>& uris,
                                                         std::chrono::milliseconds timeout) {
  sd_bus* raw = nullptr;
  if (int r = sd_bus_open_user(&raw); r < 0) return std::unexpected(errno_text(r));
  std::unique_ptr<sd_bus, BusCloser> bus(raw);

  sd_bus_message* call_raw = nullptr;
  int r = sd_bus_message_new_method_call(bus.get(), &call_raw, "org.freedesktop.FileManager1",
                                         "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                                         "ShowItems");
  if (r < 0) return std::unexpected(errno_text(r));
  std::unique_ptr<sd_bus_message, MessageUnref> call(call_raw);
  if ((r = sd_bus_message_open_container(call.get(), 'a', "s")) < 0) return std::unexpected(errno_text(r));
  for (const std::string& uri : uris) {
    if ((r = sd_bus_message_append_basic(call.get(), 's', uri.c_str())) < 0) return std::unexpected(errno_text(r));
  }
  if ((r = sd_bus_message_close_container(call.get())) < 0) return std::unexpected(errno_text(r));
  // ShowItems takes an array of strings and then a startup id, so this second argument must follow
  // the closed array.
  if ((r = sd_bus_message_append_basic(call.get(), 's', "")) < 0) return std::unexpected(errno_text(r));

  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  // sd-bus counts in microseconds: 3000 ms becomes 3000000. Zero would select its default timeout,
  // not an immediate return.
  const auto usec = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(timeout).count());
  r = sd_bus_call(bus.get(), call.get(), usec, &error, &reply);
  sd_bus_message_unref(reply);
  if (r < 0) {
    // The text is copied before the error that owns it is freed.
    std::string text = error.message != nullptr ? error.message : errno_text(r);
    sd_bus_error_free(&error);
    return std::unexpected(std::move(text));
  }
  return {};
}

std::string file_uri(const std::filesystem::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char ch : path.string()) {
    // Unsigned, since a negative char would index outside kHex after the shift.
    const auto c = static_cast<unsigned char>(ch);
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (alnum || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      uri.push_back(static_cast<char>(c));
    } else {
      uri.push_back('%');
      uri.push_back(kHex[c >> 4]);
      uri.push_back(kHex[c & 0xF]);
    }
  }
  return uri;
}

}  // namespace vemora
