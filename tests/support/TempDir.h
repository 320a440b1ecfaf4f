/*
 * Makes a fresh, uniquely named directory under the system temp path. If mkdtemp fails, m_path
 * stays empty. The destructor deletes the whole tree and ignores any error.
 */
#pragma once
// A private folder for one test, removed with everything in it afterwards.
#include <cstdlib>
#include <filesystem>
#include <string>

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "bvtest.XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the buffer with the chosen name, so the pattern string
        // becomes the path.
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};
