#pragma once
// Versions and the version stamp of an installed program.
#include <string>

namespace kestrin {

// Compares dotted versions numerically part by part ("1.0.10" > "1.0.9"); a
// missing part counts as 0 and a part's leading number is its value. <0, 0, >0.
int CompareVersions(const std::string& a, const std::string& b);

// TRUE when the offered version and build are newer than the installed ones:
// the version decides, the build only between equal versions.
bool IsNewer(const std::string& version, const std::string& build,
             const std::string& installedVersion, const std::string& installedBuild);

// A Linux program carries no version resource: its version stamp is the text
// file "<program>.version" beside it, with the lines "FileVersion=..." and
// "PrivateBuild=...".
class CFileVersionInfo {
public:
    // TRUE when the stamp was read and names a FileVersion.
    bool Load(const std::string& programPath);
    // "FileVersion" or "PrivateBuild"; empty when absent.
    std::string GetValue(const std::string& name) const;

private:
    std::string m_fileVersion;
    std::string m_privateBuild;
};

} // namespace kestrin
