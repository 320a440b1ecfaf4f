#include "dialogs/AddressPattern.h"

#include <algorithm>
#include <vector>

#include "platform/Text.h"

namespace bv {
namespace {

// Four trimmed, non-empty parts, or an empty vector.
std::vector<std::string_view> SplitFour(std::string_view text) {
    // The dot count is taken after the outer trim, so a text such as "1.2.3" or "1.2.3.4.5" is
    // refused before it is split.
    text = TrimView(text);
    if (std::count(text.begin(), text.end(), '.') != 3)
        return {};
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = text.find('.', start);
        // For the last part dot is npos, which as a length means "to the end".
        std::string_view part =
            TrimView(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (part.empty())
            return {};
        parts.push_back(part);
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return parts;
}

std::string Join(const std::vector<std::string_view>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += '.';
        out += parts[i];
    }
    return out;
}

bool IsPatternPart(std::string_view part) {
    if (part.size() < 1 || part.size() > 3)
        return false;
    if (part == "*")
        return true;
    return std::all_of(part.begin(), part.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == '?'; });
}

// The part has to be one to three digits with a value of at most 255, so "007" is accepted and
// "256" is refused.
bool IsAddressPart(std::string_view part) {
    if (part.size() < 1 || part.size() > 3)
        return false;
    int value = 0;
    for (char c : part) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return value <= 255;
}

} // namespace

std::optional<std::string> NormaliseIPPattern(std::string_view text) {
    std::vector<std::string_view> parts = SplitFour(text);
    if (parts.size() != 4 || !std::all_of(parts.begin(), parts.end(), IsPatternPart))
        return std::nullopt;
    return Join(parts);
}

std::optional<std::string> NormaliseIPAddress(std::string_view text) {
    std::vector<std::string_view> parts = SplitFour(text);
    if (parts.size() != 4 || !std::all_of(parts.begin(), parts.end(), IsAddressPart))
        return std::nullopt;
    return Join(parts);
}

bool IsPrivateIPv4(std::string_view address) {
    std::vector<std::string_view> parts = SplitFour(address);
    if (parts.size() != 4)
        return false;
    // Reads the leading digits and stops at the first other character, so "20x" reads as 20.
    // Stopping past 100000 keeps a long run of digits from overflowing the int.
    auto value = [](std::string_view part) {
        int v = 0;
        for (char c : part) {
            if (c < '0' || c > '9')
                break;
            v = v * 10 + (c - '0');
            if (v > 100000)
                break;
        }
        return v;
    };
    int first = value(parts[0]);
    int second = value(parts[1]);
    return first == 10 || (first == 172 && second >= 16 && second <= 31) ||
           (first == 192 && second == 168);
}

} // namespace bv
