/*
 * Compares dotted version strings numerically and reads a program's version stamp from a text file
 * beside it. CompareVersions splits each side into numbers with Parts and compares them in order,
 * and IsNewer compares versions first and builds only on a tie. CFileVersionInfo keeps the first
 * FileVersion and PrivateBuild values found in the stamp.
 */
#include "updater/core/Version.h"

#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/Text.h"
#include "updater/core/UpdateManifest.h"

namespace kestrin {

namespace {

std::vector<unsigned long long> Parts(const std::string& text) {
    std::vector<unsigned long long> parts;
    std::size_t start = 0;
    // The <= bound lets a trailing dot yield a final empty part, and strtoull turns an empty or
    // non-numeric part into 0: "1..2" gives 1, 0, 2.
    while (start <= text.size()) {
        std::size_t dot = text.find('.', start);
        std::string part =
            text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        parts.push_back(std::strtoull(part.c_str(), nullptr, 10));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    // Trailing zeros are dropped, so "1.0" and "1" give the same parts; an empty text gives none.
    while (!parts.empty() && parts.back() == 0)
        parts.pop_back();
    return parts;
}

} // namespace

int CompareVersions(const std::string& a, const std::string& b) {
    std::vector<unsigned long long> left = Parts(bv::TrimBlanks(a, bv::kBlanksAndLineEnds));
    std::vector<unsigned long long> right = Parts(bv::TrimBlanks(b, bv::kBlanksAndLineEnds));
    for (std::size_t i = 0; i < left.size() || i < right.size(); ++i) {
        unsigned long long l = i < left.size() ? left[i] : 0;
        unsigned long long r = i < right.size() ? right[i] : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

bool IsNewer(const std::string& version, const std::string& build,
             const std::string& installedVersion, const std::string& installedBuild) {
    int byVersion = CompareVersions(version, installedVersion);
    if (byVersion != 0)
        return byVersion > 0;
    // With equal versions such as "2.1" and "2.1.0", the builds decide: "15" against "9" is newer.
    return CompareVersions(build, installedBuild) > 0;
}

bool CFileVersionInfo::Load(const std::string& programPath) {
    // Both fields are cleared first, so after a failed load GetValue returns empty.
    m_fileVersion.clear();
    m_privateBuild.clear();
    std::ifstream in(programPath + ".version");
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string name = bv::TrimBlanks(line.substr(0, equals), bv::kBlanksAndLineEnds);
        std::string value = bv::TrimBlanks(line.substr(equals + 1), bv::kBlanksAndLineEnds);
        if (name == "FileVersion" && m_fileVersion.empty())
            m_fileVersion = value;
        else if (name == "PrivateBuild" && m_privateBuild.empty())
            m_privateBuild = value;
    }
    return !m_fileVersion.empty();
}

std::string CFileVersionInfo::GetValue(const std::string& name) const {
    if (name == "FileVersion")
        return m_fileVersion;
    if (name == "PrivateBuild")
        return m_privateBuild;
    return {};
}

} // namespace kestrin
