#pragma once

// The 65-byte HID report as the module's USB endpoint sees it, the same in both directions:
//
//   offset 0  report id 0          offset 3  two bytes 0
//   offset 1  1                    offset 5  up to 60 stream bytes (24-byte frames, cut
//   offset 2  count n, 0..60                 anywhere), unused bytes 0
//
// The link's byte stream is cut into these reports without regard to frame boundaries:
// five frames fill exactly two reports.
#include "HID/HIDDevice.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <array>
#include <optional>

using THIDReport = std::array<quint8, HIDReportSize>;

namespace SimReport {

inline constexpr int CountOffset = 2;
inline constexpr int StreamOffset = 5;
inline constexpr int StreamCapacity = HIDReportSize - StreamOffset; // 60

// Cuts a stream into reports of at most 60 stream bytes each; an empty stream gives none.
QList<THIDReport> Pack(QByteArrayView _Stream);

// The stream bytes one report carries. Empty (nullopt) for a report that is not of the link's
// layout: a first byte other than 0, a second other than 1, or a count above 60 (which would
// point past the report's end).
std::optional<QByteArray> Unpack(const quint8 *_Report);

} // namespace SimReport
