#pragma once
// The editor's file-name helpers: the names a user gives turned into names
// the file system and the version-control tools accept.
//
// Linux has no short 8.3 names, no shortcut files and no drives: the long
// form of a path is the path itself ("~" is an ordinary character), a
// shortcut never resolves, and every path lies on the one file tree.

#include <string>

class QDir;
class QFileInfo;
class QWidget;

// The path with each short component replaced by its long name.
std::string get_long_path_name(const std::string &path);
// The target of a shortcut file into target; false when it has none.
bool resolve_shortcut(QWidget *window, const std::string &link_path, std::string &target);
// 1: file now holds its name relative to base; 0: the name was relative
// already; -1: no relative form (nothing in common), file unchanged.
int make_path_relative(QFileInfo &file, const QDir &base);
// The name of the user running the program, or null. The text stays valid
// until the next call.
const char *current_user_name();
