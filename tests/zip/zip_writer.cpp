#include "zip_writer.h"

#include <zlib.h>

#include <stdexcept>

namespace ziptest {
namespace {

void Append16(std::string* s, uint32_t v) {
  s->push_back(static_cast<char>(v & 0xFF));
  s->push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Append32(std::string* s, uint32_t v) {
  Append16(s, v & 0xFFFF);
  Append16(s, v >> 16);
}
void Append64(std::string* s, uint64_t v) {
  Append32(s, static_cast<uint32_t>(v));
  Append32(s, static_cast<uint32_t>(v >> 32));
}

}  // namespace

void Put16(std::string* s, size_t at, uint16_t v) {
  (*s)[at] = static_cast<char>(v & 0xFF);
  (*s)[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string* s, size_t at, uint32_t v) {
  Put16(s, at, static_cast<uint16_t>(v));
  Put16(s, at + 2, static_cast<uint16_t>(v >> 16));
}

std::string Deflate(const std::string& data) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

ZipWriter& ZipWriter::Add(const FileSpec& entry) {
  files_.push_back(entry);
  return *this;
}

ZipWriter& ZipWriter::Add(const std::string& name, const std::string& data,
                          uint16_t method) {
  FileSpec entry;
  entry.name = name;
  entry.data = data;
  entry.method = method;
  return Add(entry);
}

ZipWriter& ZipWriter::Prefix(const std::string& bytes) {
  prefix_ = bytes;
  return *this;
}

std::string ZipWriter::Finish(const std::string& comment, bool zip64End) {
  std::string out = prefix_;
  layout_ = Layout();
  std::string central;
  for (const FileSpec& f : files_) {
    Layout::Item item;
    const std::string packed = f.method == 8 ? Deflate(f.data) : f.data;
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(f.data.data()),
              static_cast<uInt>(f.data.size())));
    const uint16_t flags = f.flags | (f.descriptor ? 0x0008 : 0);
    const uint16_t version = f.zip64 ? 45 : 20;
    item.local = out.size();

    std::string local64;
    if (f.zip64) {
      Append16(&local64, 0x0001);
      Append16(&local64, 16);
      Append64(&local64, f.data.size());
      Append64(&local64, packed.size());
    }
    Append32(&out, 0x04034b50);
    Append16(&out, version);
    Append16(&out, flags);
    Append16(&out, f.method);
    Append16(&out, 0);       // time
    Append16(&out, 0x5821);  // date
    const bool zeroed = f.descriptor;
    Append32(&out, zeroed ? 0 : crc);
    Append32(&out, zeroed ? 0 : f.zip64 ? 0xFFFFFFFF : packed.size());
    Append32(&out, zeroed ? 0 : f.zip64 ? 0xFFFFFFFF : f.data.size());
    Append16(&out, static_cast<uint32_t>(f.name.size()));
    Append16(&out, static_cast<uint32_t>(local64.size()));
    out += f.name;
    out += local64;
    item.data = out.size();
    out += packed;
    if (f.descriptor) {
      if (f.descriptorSignature) Append32(&out, 0x08074b50);
      item.descriptor = out.size();
      Append32(&out, crc);
      if (f.zip64) {
        Append64(&out, packed.size());
        Append64(&out, f.data.size());
      } else {
        Append32(&out, static_cast<uint32_t>(packed.size()));
        Append32(&out, static_cast<uint32_t>(f.data.size()));
      }
    }

    std::string central64;
    if (f.zip64) {
      Append16(&central64, 0x0001);
      Append16(&central64, 24);
      Append64(&central64, f.data.size());
      Append64(&central64, packed.size());
      Append64(&central64, item.local);
    }
    item.central = central.size();  // made absolute below
    Append32(&central, 0x02014b50);
    Append16(&central, 0x0300 | version);  // made by Unix
    Append16(&central, version);
    Append16(&central, flags);
    Append16(&central, f.method);
    Append16(&central, 0);
    Append16(&central, 0x5821);
    Append32(&central, crc);
    Append32(&central, f.zip64 ? 0xFFFFFFFF : packed.size());
    Append32(&central, f.zip64 ? 0xFFFFFFFF : f.data.size());
    Append16(&central, static_cast<uint32_t>(f.name.size()));
    Append16(&central, static_cast<uint32_t>(central64.size()));
    Append16(&central, static_cast<uint32_t>(f.comment.size()));
    Append16(&central, 0);  // disk
    Append16(&central, 0);  // internal attributes
    Append32(&central, f.externalAttributes);
    Append32(&central, f.zip64 ? 0xFFFFFFFF : item.local);
    central += f.name;
    central += central64;
    central += f.comment;
    layout_.items.push_back(item);
  }
  layout_.centralDirectory = out.size();
  for (auto& item : layout_.items) item.central += layout_.centralDirectory;
  out += central;
  const uint64_t count = files_.size();
  if (zip64End) {
    const size_t record = out.size();
    Append32(&out, 0x06064b50);
    Append64(&out, 44);
    Append16(&out, 45);
    Append16(&out, 45);
    Append32(&out, 0);
    Append32(&out, 0);
    Append64(&out, count);
    Append64(&out, count);
    Append64(&out, central.size());
    Append64(&out, layout_.centralDirectory);
    Append32(&out, 0x07064b50);
    Append32(&out, 0);
    Append64(&out, record);
    Append32(&out, 1);
  }
  layout_.end = out.size();
  Append32(&out, 0x06054b50);
  Append16(&out, 0);
  Append16(&out, 0);
  Append16(&out, zip64End ? 0xFFFF : static_cast<uint32_t>(count));
  Append16(&out, zip64End ? 0xFFFF : static_cast<uint32_t>(count));
  Append32(&out, zip64End ? 0xFFFFFFFF : static_cast<uint32_t>(central.size()));
  Append32(&out, zip64End ? 0xFFFFFFFF
                          : static_cast<uint32_t>(layout_.centralDirectory));
  Append16(&out, static_cast<uint32_t>(comment.size()));
  out += comment;
  return out;
}

std::string Noise(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  uint32_t state = seed;
  for (auto& byte : bytes) {
    state = state * 1664525u + 1013904223u;  // a plain LCG is enough here
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

}  // namespace ziptest
