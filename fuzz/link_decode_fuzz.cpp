// The command files of the POS link folder are written by another program.
// Any bytes must decode without a crash or hang, within the 64 KiB cap, into
// lines that carry no line end and no surrounding white space.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "shell/link_command_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const mv::LinkCommandText text = mv::DecodeLinkCommandFile(bytes);
  if (text.truncated != (bytes.size() > mv::kLinkCommandFileCap)) std::abort();
  qsizetype total = 0;
  for (const QString& line : text.lines) {
    if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n'))) std::abort();
    if (line != line.trimmed()) std::abort();
    total += line.size();
  }
  // Never more characters than bytes read (UTF-16 halves, UTF-8 at most one per byte).
  if (total > mv::kLinkCommandFileCap) std::abort();
  return 0;
}
