/*
 * Converts between the link's byte stream and HID reports. Pack cuts the stream into slices of at
 * most 60 bytes, each in a report marked 0, 1 and its count; Unpack checks those marks and returns
 * the slice.
 */
#include "SimReport.h"

#include <algorithm>

namespace SimReport {

QList<THIDReport> Pack(QByteArrayView _Stream)
{
    QList<THIDReport> reports;
    // Rounds up: 120 bytes give two reports, while 121 give three, the last carrying 1.
    reports.reserve((_Stream.size() + StreamCapacity - 1) / StreamCapacity);
    for (qsizetype offset = 0; offset < _Stream.size(); offset += StreamCapacity) {
        const qsizetype count = std::min<qsizetype>(StreamCapacity, _Stream.size() - offset);
        THIDReport report {};
        report[1] = 1;
        report[CountOffset] = quint8(count);
        std::copy_n(_Stream.data() + offset, count, reinterpret_cast<char *>(report.data()) + StreamOffset);
        reports.append(report);
    }
    return reports;
}

std::optional<QByteArray> Unpack(const quint8 *_Report)
{
    if (_Report[0] != 0 || _Report[1] != 1 || _Report[CountOffset] > StreamCapacity)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(_Report) + StreamOffset, _Report[CountOffset]);
}

} // namespace SimReport
