#pragma once

// Where the restart markers of a scan fall: every entropy encoder counts its MCUs down the
// interval and numbers the markers RST0 to RST7 in turn, the same way in every pass.

#include <cstdint>

namespace plorvex {

class RestartCounter {
 public:
  // At the start of a scan; an interval of 0 writes no restart markers.
  void start(uint32_t interval) {
    interval_ = interval;
    left_ = interval;
    number_ = 0;
  }
  // A marker goes before the next MCU (never before the first of the scan).
  bool marker_due() const { return interval_ != 0 && left_ == 0; }
  // The n of the RSTn marker that is due.
  int marker_number() const { return number_; }
  // Before coding MCUs: passes a marker that was due (the caller has written it) and counts up
  // to wanted MCUs, as many as come before the next marker; returns how many it counted.
  uint32_t count_mcus(uint32_t wanted) {
    if (interval_ == 0) return wanted;
    if (left_ == 0) {
      left_ = interval_;
      number_ = (number_ + 1) & 7;
    }
    const uint32_t taken = wanted < left_ ? wanted : left_;
    left_ -= taken;
    return taken;
  }
  // The same for one MCU.
  void count_mcu() { count_mcus(1); }

 private:
  uint32_t interval_ = 0;
  uint32_t left_ = 0;
  int number_ = 0;
};

}  // namespace plorvex
