#pragma once
// --card-log FILE: every access the program makes to the sound card's ports, one line each, in
// order:
//   <timer interrupt> <chip frame> <in8|in16|out8|out16> <port> <register> <value>
// for example "1234 38101 out16 DataLow CurrentVolume D550". The timer interrupt is the number of
// the replay clock's interrupts so far (0 before the replay starts; it stays when the replay
// stops), the chip frame the card's
// frame in making at that instant. The register column names the register selected after the
// access, for the data ports and RegisterSelect itself, and is "-" for the other ports. Values are
// hex. The log is written as every output is: a device, a FIFO or /dev/stdout as it stands; a
// file under a temporary name, put in place only when the run has ended well (an interrupted or
// failed run leaves the file that was there before as it was).
#include <cstdio>
#include <memory>
#include <string>

#include "host/common/output_file.h"
#include "platform/gus_stand_in.h"
#include "platform/machine_clock.h"

namespace mode13 {

class CardLog final : public GusPortWatcher {
 public:
  CardLog(const std::string& path, const MachineClock& clock, const StopRequest* stop = nullptr);
  ~CardLog() override;
  CardLog(const CardLog&) = delete;
  CardLog& operator=(const CardLog&) = delete;

  // Empty while the log is being written; else "path: why" it could not be opened or written.
  const std::string& error() const { return error_; }
  void port_access(const GusPortAccess& access) override;
  // Puts the log in place; returns an empty string or the reason it could not be ("path: why").
  // A log not finished is thrown away when the CardLog goes.
  std::string finish();

 private:
  const MachineClock& clock_;
  std::string path_;
  std::unique_ptr<OutputFile> file_;  // null when the log goes to a stream
  std::FILE* out_ = nullptr;
  std::string error_;
  std::uint64_t interrupts_ = 0;
};

}  // namespace mode13
