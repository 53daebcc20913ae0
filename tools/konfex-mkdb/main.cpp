// Builds the registry template "ModuleManager.mm3" from its SQL script at build and install time:
//   konfex-mkdb <script.sql> <output file>
// The file is written under a temporary name and renamed into place, so a failed run never
// leaves a half-built template behind.
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// Reads the whole script in binary mode, so its bytes reach SQLite unchanged; it fails only when
// the file cannot be opened.
bool ReadScript(const std::string &_FileName, std::string &_Script)
{
    std::ifstream in(_FileName, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    _Script = text.str();
    return true;
}

bool Build(const std::string &_Script, const std::string &_FileName)
{
    sqlite3 *db = nullptr;
    // sqlite3_open_v2 can hand back a connection even when it fails, so that connection is closed
    // here too; a null handle means SQLite could not allocate one, and closing null does nothing.
    if (sqlite3_open_v2(_FileName.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK) {
        std::cerr << "konfex-mkdb: " << (db ? sqlite3_errmsg(db) : "out of memory") << '\n';
        sqlite3_close(db);
        return false;
    }
    char *error = nullptr;
    // Wrapping the script in one transaction makes it all-or-nothing: sqlite3_exec stops at the
    // first failing statement, and the uncommitted work is rolled back when the connection closes.
    const std::string script = "BEGIN;\n" + _Script + "\nCOMMIT;\n";
    const bool ok = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
    if (!ok)
        std::cerr << "konfex-mkdb: " << (error ? error : "unknown error") << '\n';
    sqlite3_free(error);
    // The build succeeds only when both the script and the close succeed, so a failure to finish
    // writing the file also fails it.
    return sqlite3_close(db) == SQLITE_OK && ok;
}

} // namespace

int main(int _Argc, char **_Argv)
{
    // A wrong argument count exits with 2; every other failure exits with 1.
    if (_Argc != 3) {
        std::cerr << "usage: konfex-mkdb <script.sql> <output file>\n";
        return 2;
    }
    std::string script;
    if (!ReadScript(_Argv[1], script)) {
        std::cerr << "konfex-mkdb: cannot read " << _Argv[1] << '\n';
        return 1;
    }
    const std::filesystem::path output(_Argv[2]);
    std::filesystem::path temporary = output;
    temporary += ".part";
    std::error_code ignored;
    // A ".part" file left by an earlier failed run is removed first, so the script runs on an
    // empty file rather than on old tables.
    std::filesystem::remove(temporary, ignored);
    if (output.has_parent_path())
        std::filesystem::create_directories(output.parent_path(), ignored);
    if (!Build(script, temporary.string())) {
        std::filesystem::remove(temporary, ignored);
        return 1;
    }
    std::error_code error;
    // On POSIX systems the rename replaces an existing template in one step, so the output path
    // holds either the old file or the new one, never a partial one.
    std::filesystem::rename(temporary, output, error);
    if (error) {
        std::cerr << "konfex-mkdb: cannot write " << output << ": " << error.message() << '\n';
        std::filesystem::remove(temporary, ignored);
        return 1;
    }
    return 0;
}
