/*
 * Sorts the caller's keys by the mode in force: data for the line, or characters of a command that
 * runs when CR arrives. Settings change on the spot, while answer, dial, hang up and online are
 * only queued for the line, which reports back through Result, Connected or Dropped. Escaped has
 * to be polled, because an escape completes by silence and no key arrives to announce it.
 */
#include "doordrv/line/caller_modem.h"

#include <cctype>

namespace torniq::doordrv {

CallerModem::CallerModem(Caller& caller, int auto_answer_rings, int64_t guard_ms)
    : caller_(caller), guard_ms_(guard_ms) {
  settings_.s0 = auto_answer_rings;
}

void CallerModem::Keys(std::string_view keys, int64_t now_ms, std::string* to_line,
                       std::vector<CallerCommand>* commands) {
  std::string echo;
  for (char c : keys) {
    if (data_mode_) {
      escape_.Byte(c, now_ms, guard_ms_);
      to_line->push_back(c);
      continue;
    }
    if (settings_.echo) echo.push_back(c);
    if (c == '\r') {
      // The echo goes out before the line runs, so the screen gets "AT\r" first and "\r\nOK\r\n"
      // after it.
      caller_.Show(echo);
      echo.clear();
      std::string line;
      line.swap(command_);
      RunLine(line, commands);
    } else if (c == '\b') {
      if (!command_.empty()) command_.pop_back();
    } else if (c != '\n' && command_.size() < kCommandMax) {
      command_.push_back(c);
    }
  }
  if (!echo.empty()) caller_.Show(echo);
}

void CallerModem::RunLine(const std::string& line, std::vector<CallerCommand>* commands) {
  std::size_t at = AfterAt(line);
  if (at == std::string::npos) return;
  ModemCommands run = RunModemCommands(std::string_view(line).substr(at), &settings_);
  if (!run.shown.empty()) caller_.Show(run.shown);
  // Queued ahead of the command that ends the line, so "ATH0DT5" hangs up before it dials 5.
  if (run.hang_up) commands->push_back(CallerCommand{CallerCommand::Kind::kHangUp, ""});
  switch (run.end) {
    case ModemCommands::End::kOk:
      Result("OK");
      break;
    case ModemCommands::End::kError:
      Result("ERROR");
      break;
    case ModemCommands::End::kAnswer:
      commands->push_back(CallerCommand{CallerCommand::Kind::kAnswer, ""});
      break;
    case ModemCommands::End::kOnline:
      commands->push_back(CallerCommand{CallerCommand::Kind::kOnline, ""});
      break;
    case ModemCommands::End::kDial: {
      std::string digits;
      for (char c : run.dial)
        if (std::isdigit(static_cast<unsigned char>(c))) digits.push_back(c);
      commands->push_back(CallerCommand{CallerCommand::Kind::kDial, digits});
      break;
    }
  }
}

bool CallerModem::Escaped(int64_t now_ms) {
  if (!data_mode_ || !escape_.Complete(now_ms, guard_ms_)) return false;
  data_mode_ = false;
  command_.clear();
  Result("OK");
  return true;
}

void CallerModem::Result(std::string_view text) {
  std::string line = ResultLine(settings_, text);
  if (!line.empty()) caller_.Show(line);
}

void CallerModem::Connected(int64_t now_ms) {
  data_mode_ = true;
  escape_.Reset(now_ms);
}

void CallerModem::Dropped() {
  data_mode_ = false;
  command_.clear();
  // Cancel, not Reset: the time of the last data byte is kept.
  escape_.Cancel();
}

}  // namespace torniq::doordrv
