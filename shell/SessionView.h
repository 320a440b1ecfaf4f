#pragma once
// The texts of a session window, made from a copy of the session's values.
#include <QString>
#include <ctime>
#include <string>

#include "shell/SessionInfo.h"

namespace bv {

struct CSessionTexts {
    QString Account, Address, Ratio, Time;
    QString VirtualPath, RealPath;
    std::string Real, RealRoot;
    // Quota gauge: shown only when QuotaSet.
    bool QuotaSet = false;
    int QuotaRange = 0, QuotaPos = 0;
    QString QuotaText;
    // Transfer part.
    QString FileName, Speed, ProgressText;
    bool ProgressMoves = false; // a download moves the gauge
    int Percent = 0;
};

// "%Y-%m-%d(%H:%M:%S) / h:m:s / h:m:s": connect time, online and idle spans,
// hours without whole days; a span that would be negative counts as 0.
QString SessionTimeLine(std::time_t connect, std::time_t lastCommand, std::time_t now);
CSessionTexts FormatSessionTexts(const CSessionWindowInfo& info, std::time_t now);

} // namespace bv
