// The INI reader and writer: any bytes parse; what is written reads back; writing the text again
// gives the same text (a round trip); erasing and deleting never read outside the lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/IniFile.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first bytes choose names and a value from the input itself; the rest is the file.
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const size_t cut = size > 0 ? data[0] % 16 : 0;
  const std::string_view head = bytes.substr(size > 0 ? 1 : 0, cut);
  const std::string_view text = bytes.substr(std::min(size, cut + 1));
  const std::string section(head.substr(0, head.size() / 2));
  const std::string key(head.substr(head.size() / 2));

  TIniFile ini("");
  ini.SetText(text);
  const std::string first = ini.GetText();
  // Parsing what was written gives the same content.
  TIniFile again("");
  again.SetText(first);
  Check(again.GetText() == first);
  Check(again.ReadSections() == ini.ReadSections());

  for (const std::string& name : ini.ReadSections()) {
    Check(ini.SectionExists(name));
    for (const std::string& k : ini.ReadSection(name)) {
      Check(ini.ValueExists(name, k));
      (void)ini.ReadInteger(name, k, 0);
    }
  }

  // A value written reads back (when the key can be stored), also after a round trip.
  const std::string value(text.substr(0, 32));
  ini.WriteString(section, key, value);
  TIniFile written("");
  written.SetText(ini.GetText());
  if (ini.ValueExists(section, key)) {
    Check(written.ReadString(section, key, "\x01") == ini.ReadString(section, key, "\x02"));
  }
  ini.DeleteKey(section, key);
  ini.EraseSection(section);
  Check(!ini.SectionExists(section) || section.find_first_of("\r\n") != std::string::npos);
  for (const std::string& name : written.ReadSections())
    written.EraseSection(name);
  Check(written.ReadSections().empty());
  return 0;
}
