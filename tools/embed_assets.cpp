// Turns the built web interface into the asset table compiled into the
// program.
//
//   embed_assets <web build folder> <table .cpp> <blob file>
//
// Every file of the folder becomes one brotli stream in the blob file, and the
// .cpp lists them (path, content type, place in the blob, size before
// compression) and pulls the blob in with the assembler's .incbin. A C array
// of ~100 MB of media would cost the compiler minutes and gigabytes; .incbin
// costs nothing. The blob's SHA-256 is written into the .cpp so that any
// change of the blob changes the source text too, which both Ninja (the .cpp
// is rewritten) and ccache (which hashes the source, not the blob) notice.

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string path;  // "/" + the path inside the build folder
  std::string_view content_type;
  size_t offset = 0;
  size_t compressed_size = 0;
  size_t size = 0;
};

std::string extension_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  std::string ext(path.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

// Module scripts are refused under any type but a script type, so ".js" must
// be exact; the rest only need to be what the browser expects of them.
std::string_view content_type_for(std::string_view path) {
  const std::string ext = extension_of(path);
  if (ext == ".html") return "text/html";
  if (ext == ".js") return "text/javascript";
  if (ext == ".css") return "text/css";
  if (ext == ".png") return "image/png";
  if (ext == ".webp") return "image/webp";
  if (ext == ".mp3") return "audio/mpeg";
  if (ext == ".mp4") return "video/mp4";
  return "application/octet-stream";
}

// Images, sound and video are compressed already and barely shrink further;
// the highest brotli quality would spend minutes on them for nothing. Text
// gets the best the encoder has: it is what every window loads first.
bool is_precompressed(std::string_view content_type) {
  return content_type.starts_with("image/") || content_type.starts_with("audio/") ||
         content_type.starts_with("video/");
}

bool read_file(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool compress(std::string_view input, bool text, std::string& out) {
  size_t size = BrotliEncoderMaxCompressedSize(input.size());
  if (size == 0) return false;
  out.resize(size);
  const int quality = text ? BROTLI_MAX_QUALITY : 5;
  const auto mode = text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC;
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, mode, input.size(),
                             reinterpret_cast<const uint8_t*>(input.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    return false;
  }
  out.resize(size);
  return true;
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr)) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

// A C++ string literal; octal escapes, unlike hex ones, cannot swallow the
// character after them.
std::string cpp_literal(std::string_view text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A path inside a quoted assembler string.
std::string asm_quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

int fail(const std::string& message) {
  std::fprintf(stderr, "embed_assets: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return fail("usage: embed_assets <web build folder> <table .cpp> <blob file>");
  const fs::path root = argv[1];
  const fs::path table_path = argv[2];
  const fs::path blob_path = argv[3];

  std::error_code ec;
  if (!fs::is_directory(root, ec)) return fail("no web build at " + root.string());

  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file(ec)) files.push_back(it->path());
  }
  if (ec) return fail("cannot list " + root.string() + ": " + ec.message());
  // Sorted, so the same build gives the same table byte for byte.
  std::sort(files.begin(), files.end());

  std::vector<Entry> entries;
  std::string blob;
  for (const fs::path& file : files) {
    Entry entry;
    entry.path = "/" + file.lexically_relative(root).generic_string();
    entry.content_type = content_type_for(entry.path);
    std::string content;
    std::string packed;
    if (!read_file(file, content)) return fail("cannot read " + file.string());
    if (!compress(content, !is_precompressed(entry.content_type), packed)) {
      return fail("cannot compress " + file.string());
    }
    entry.offset = blob.size();
    entry.compressed_size = packed.size();
    entry.size = content.size();
    blob += packed;
    entries.push_back(std::move(entry));
  }

  const std::string digest = sha256_hex(blob);
  if (digest.empty()) return fail("cannot hash the blob");

  std::ostringstream cpp;
  cpp << "// Generated by embed_assets from " << root.generic_string() << "; not to be edited.\n"
      << "// " << entries.size() << " files, " << blob.size() << " compressed bytes, blob SHA-256 " << digest
      << "\n\n"
      << "#include <array>\n\n#include \"web/asset_table.h\"\n\n"
      << "asm(R\"vemora_asm(\n"
      << "  .section .rodata.vemora_assets,\"a\",@progbits\n"
      << "  .balign 16\n"
      << "  .type vemora_asset_blob, @object\n"
      << "vemora_asset_blob:\n"
      << "  .incbin " << asm_quoted(fs::absolute(blob_path).generic_string()) << "\n"
      << "  .byte 0\n"  // keeps the symbol inside the section when the blob is empty
      << "  .size vemora_asset_blob, . - vemora_asset_blob\n"
      << "  .previous\n"
      << ")vemora_asm\");\n\n"
      << "extern \"C\" __attribute__((visibility(\"hidden\"))) const char vemora_asset_blob[];\n\n"
      << "namespace vemora {\n\nnamespace {\n\n"
      << "const std::array<EmbeddedAsset, " << entries.size() << "> kAssets{{\n";
  for (const Entry& e : entries) {
    cpp << "    {" << cpp_literal(e.path) << ", " << cpp_literal(e.content_type) << ", {vemora_asset_blob + "
        << e.offset << ", " << e.compressed_size << "}, " << e.size << "},\n";
  }
  cpp << "}};\n\n}  // namespace\n\n"
      << "std::span<const EmbeddedAsset> embedded_assets() { return kAssets; }\n\n"
      << "}  // namespace vemora\n";

  // The blob first: a table never points into a blob older than itself.
  if (!write_file(blob_path, blob)) return fail("cannot write " + blob_path.string());
  if (!write_file(table_path, cpp.str())) return fail("cannot write " + table_path.string());
  return 0;
}
