// The caller: a terminal program with its own modem, on a pseudo-terminal.
//
// doordrv makes a pseudo-terminal and links its device at a path of the
// user's choosing; a terminal program that talks to a serial modem opens
// that path and is the caller.  What the program writes is typed to the
// caller's modem (AT commands, then data once connected); what the caller's
// screen is sent goes to the program unchanged, as a modem passes on the
// line's bytes.  The program closing the device puts the phone down;
// opening it again lifts it.  Before the program first opens the device
// nobody is on the line.
#pragma once

#include <memory>
#include <string>

#include "doordrv/line/caller.h"
#include "doordrv/line/clock.h"

namespace torniq::doordrv {

class PtyCaller : public Caller {
 public:
  // Makes the pseudo-terminal (raw mode) and the symbolic link `link` to its
  // device.  Null with a message when either cannot be made; an existing
  // file at `link` is left alone and is an error.
  static std::unique_ptr<PtyCaller> Create(Clock& clock, const std::string& link,
                                           std::string* error);
  ~PtyCaller() override;
  PtyCaller(const PtyCaller&) = delete;
  PtyCaller& operator=(const PtyCaller&) = delete;

  void Show(std::string_view bytes) override;
  void Keys(std::string* out, int timeout_ms) override;
  bool HungUp() override { return hung_up_; }
  void Finish() override;

  const std::string& device() const { return device_; }

 private:
  PtyCaller(Clock& clock, int master, std::string device, std::string link)
      : clock_(clock), master_(master), device_(std::move(device)), link_(std::move(link)) {}
  // Whether the program has the device open now (no hang-up on the master).
  bool ProgramThere();
  void Flush();
  void RemoveLink();

  Clock& clock_;
  int master_;
  std::string device_;
  std::string link_;
  std::string pending_;  // for the program, not yet written (bounded: what is past it is lost)
  bool hung_up_ = true;
  int64_t last_poll_ms_ = -1000;
};

}  // namespace torniq::doordrv
