// statcfg: writes the station configuration MODE.DAT from options and shows
// an existing one field by field.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "common/station.h"
#include "tools/tool_cli/tool_cli.h"

namespace {

// One row drives everything about a setting: its option, its label in the listing, its range check
// and where it is stored. A row added to the table is picked up by both `write` and `show`.
struct Field {
  const char* option;
  const char* name;
  // A pointer to member lets the loops reach a field of any record, and also identifies the two
  // fields that have name tables.
  int16_t StationRecord::*member;
  int low, high;
  // Written when the option is not given.
  int16_t fallback;
  const char* help;
};

// Ranges as the programs document them; --force writes values outside them.
const Field kFields[] = {
    {"--screen-mode", "screen_mode", &StationRecord::screen_mode, 0, 255, 0x13,
     "BIOS video mode of the viewer's picture screen"},
    {"--screen-width", "screen_width", &StationRecord::screen_width, 1, 1024, 320,
     "viewer screen width in pixels (at most 1024)"},
    {"--screen-height", "screen_height", &StationRecord::screen_height, 1, 1024, 200,
     "viewer screen height in pixels"},
    {"--adapter", "adapter_class", &StationRecord::adapter_class, 0, 4, 0,
     "display adapter: 0..4 or its name"},
    {"--chip", "svga_chip", &StationRecord::svga_chip, 0, 6, 0,
     "Super-VGA chip with adapter 1: 0..6 or its name"},
    {"--serial-port", "serial_port", &StationRecord::serial_port, 1, 4, 1,
     "COM port of the radio interface (1..4)"},
    {"--printer-port", "printer_port", &StationRecord::printer_port, 1, 3, 1,
     "LPT port of the printer (1..3)"},
    {"--serial-irq", "serial_irq", &StationRecord::serial_irq, 3, 4, 4,
     "interrupt line of the serial port (3 or 4)"},
};

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Accepts a number (decimal or 0x hex) or a name: the whole name or any part
// of it that matches one name only, in any case ("trident", "et4000").
struct Parsed {
  // Empty on failure, in which case `problem` holds the message; on success `problem` is empty.
  std::optional<long> value;
  std::string problem;
};

// `names` may be null when `count` is 0, because the loop then never touches it. For a name, the
// value is its index in the table.
Parsed parse_value(const std::string& text, const char* const* names, int count) {
  // strtol sets errno on overflow but does not clear it, so an old error would otherwise spoil a
  // good number.
  errno = 0;
  char* end = nullptr;
  // Base 0 takes the base from the prefix: 0x13 is 19, and 010 is 8.
  long v = std::strtol(text.c_str(), &end, 0);
  // The whole text must have been used. An empty text would also leave `end` at a terminator, so
  // it is excluded explicitly.
  if (!text.empty() && *end == 0 && errno == 0) return {v, ""};
  std::vector<int> matches;
  for (int i = 0; i < count; ++i) {
    std::string n = lower(names[i]);
    // A full match wins at once, even if the text is also part of other names.
    if (n == lower(text)) return {i, ""};
    if (!text.empty() && n.find(lower(text)) != std::string::npos) matches.push_back(i);
  }
  if (matches.size() == 1) return {matches[0], ""};
  if (matches.size() > 1) {
    std::string list;
    for (int i : matches) list += std::string(list.empty() ? "" : ", ") + names[i];
    return {std::nullopt, "'" + text + "' is ambiguous (" + list + ")"};
  }
  return {std::nullopt, "'" + text + "' is neither a number nor a known name"};
}

// Null when the field has no names or the value lies outside its table, so forced values never
// index past the end.
const char* name_of(const Field& f, int16_t v) {
  if (f.member == &StationRecord::adapter_class && v >= 0 && v < 5) return kAdapterNames[v];
  if (f.member == &StationRecord::svga_chip && v >= 0 && v < 7) return kChipNames[v];
  return nullptr;
}

int show(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    std::fprintf(stderr, "statcfg: %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  // Larger than the record, so that a file with extra bytes can be told from one of the right
  // size.
  uint8_t bytes[64];
  size_t got = std::fread(bytes, 1, sizeof bytes, file);
  std::fclose(file);
  StationRecord record;
  // The count goes along because bytes past `got` are never set.
  station_decode(bytes, got, record);
  std::printf("%s: %zu bytes%s\n", path.c_str(), got,
              got < kStationRecordBytes   ? " (short: the programs read the missing fields as 0)"
              : got > kStationRecordBytes ? " (longer than 32: the programs read the first 32)"
                                          : "");
  for (const Field& f : kFields) {
    // Values outside the range are only marked: a file written with --force can still be shown,
    // and the exit code stays 0.
    int16_t v = record.*f.member;
    const char* n = name_of(f, v);
    std::printf("  %-14s %6d%s%s%s\n", f.name, v, n ? "  " : "", n ? n : "",
                (v < f.low || v > f.high) ? "  (outside the documented range)" : "");
  }
  std::printf("  derived: COM table slot %d, %s (vector 0x%02X)\n", station_com_slot(record.serial_port),
              station_uses_irq4(record.serial_irq) ? "IRQ4" : "IRQ3", station_irq_vector(record.serial_irq));
  return 0;
}

}  // namespace

static int run(int argc, char** argv) {
  CLI::App app{"statcfg: writes the station configuration file MODE.DAT and shows it"};
  app.set_version_flag("--version", std::string("statcfg ") + RS_VERSION, "Print the version and exit");
  app.require_subcommand(1);
  std::string path = kStationFileName;
  app.add_option("-f,--file", path, "configuration file")->capture_default_str();

  CLI::App* write = app.add_subcommand("write", "write a configuration from options (unset fields take their defaults)");
  // Kept as text so that names and numbers take the same route through parse_value. The options
  // refer to these strings, which must stay in place until parsing is done.
  std::string values[std::size(kFields)];
  for (size_t i = 0; i < std::size(kFields); ++i) {
    const Field& f = kFields[i];
    // Defaults become text too and are checked like typed values; 0x13 appears as 19 in the help.
    values[i] = std::to_string(f.fallback);
    write->add_option(f.option, values[i], f.help)->capture_default_str();
  }
  bool force = false;
  write->add_flag("--force", force, "write values outside the documented ranges too (for tests)");
  CLI::App* show_cmd = app.add_subcommand("show", "show an existing configuration field by field");
  std::string show_path;
  show_cmd->add_option("file", show_path, "file to show (default: --file)");
  app.footer(
      "Adapters: 0 VGA 320 x 200, 1 VGA larger than 320 x 200, 2 extended EGA on VGA, 3 EGA, 4 Hercules.\n"
      "Chips: 0 TSENG LABS ET3000, 1 TSENG LABS ET4000, 2 ATI, 3 Genoa 6300/6400, 4 Trident, 5 Paradise,\n"
      "6 Video Seven. Names may be given instead of numbers (any part that names one only, any case).");
  if (auto exit_code = tools::parse(app, "statcfg", argc, argv)) return *exit_code;

  // A file given after `show` wins over --file.
  if (*show_cmd) return show(show_path.empty() ? path : show_path);

  // Every field is checked before the file is opened. A bad option therefore returns 2 and leaves
  // an existing configuration as it was.
  StationRecord record;
  for (size_t i = 0; i < std::size(kFields); ++i) {
    const Field& f = kFields[i];
    const char* const* names = f.member == &StationRecord::adapter_class ? kAdapterNames
                               : f.member == &StationRecord::svga_chip   ? kChipNames
                                                                         : nullptr;
    // The counts must match the name tables and the limits in name_of. Fields without names get 0
    // and accept numbers only.
    int count = names == kAdapterNames ? 5 : names == kChipNames ? 7 : 0;
    Parsed parsed = parse_value(values[i], names, count);
    if (!parsed.value) {
      std::fprintf(stderr, "statcfg: %s: %s\n", f.option, parsed.problem.c_str());
      return 2;
    }
    std::optional<long> v = parsed.value;
    // Tested apart from the documented range, so --force cannot get past it: 40000 is refused
    // either way, and the cast to int16_t below never changes a value.
    if (*v < -32768 || *v > 32767) {
      std::fprintf(stderr, "statcfg: %s: %ld does not fit a 16-bit field\n", f.option, *v);
      return 2;
    }
    if ((*v < f.low || *v > f.high) && !force) {
      std::fprintf(stderr, "statcfg: %s: %ld is outside %d..%d (use --force to write it anyway)\n", f.option, *v,
                   f.low, f.high);
      return 2;
    }
    record.*f.member = int16_t(*v);
  }
  uint8_t bytes[kStationRecordBytes];
  station_encode(record, bytes);
  // Opening empties an existing file, so from here on a failure does not bring the old contents
  // back.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  bool ok = file && std::fwrite(bytes, 1, sizeof bytes, file) == sizeof bytes;
  // Buffered bytes may reach the disk only at close, so a full disk can first show up here. The
  // file is closed even when the write has failed.
  if (file && std::fclose(file) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "statcfg: %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  // Reads the file back, so the listing shows what was stored and a failure to reopen it becomes
  // the exit code.
  return show(path);
}

int main(int argc, char** argv) { return tools::finish("statcfg", run(argc, argv)); }
