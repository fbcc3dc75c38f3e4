#pragma once
// DOS names, one home for their rules: the bytes a name may hold, a-z taken
// as A-Z, the 8.3 shortening of a name as typed, and the 11-byte directory
// entry a component names. DOS keeps a name as 8 name bytes and 3 extension
// bytes padded with blanks, so "MEMOS.", "MEMOS" and "MEMOS  " name one
// entry, and "AB.TX " the entry "AB.TX".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

// a-z as A-Z; every other byte, code page 437 letters included, as it is.
char upperCase(char c);
std::string upperCase(std::string_view text);

// A byte DOS refuses anywhere in a path component: a control byte or one of "+,:;<=>[]|.
bool isRefusedNameByte(char c);

// A byte an entry's name or extension may hold: not refused, and none of * ? \ / '.'.
bool isDosNameByte(char c);

// A component as DOS stores the name typed: upper case, up to 8 name bytes,
// '.', up to 3 extension bytes (more are dropped). A ninth name byte begins
// the extension, so a later '.' is a second one: none for a second '.'.
std::optional<std::string> eightDotThree(std::string_view component);

struct DosPathParts {
  char drive = 0;
  std::vector<std::string_view> components;  // directories, then the file name
};

// "D:\A\B" or "D:/A/B"; none for a path that is not rooted on a drive.
std::optional<DosPathParts> splitDosPath(std::string_view dosPath);

// The 11-byte entry key a component names; none when it can name no entry.
std::optional<std::string> dosEntryKey(std::string_view component);

// The name written for an entry key: "NAME.EXT", or "NAME" without extension.
std::string entryName(std::string_view key);

// The key a host directory entry is seen under: its name with a-z taken as
// A-Z, when that is an 8.3 name written without padding. Other entries are
// not seen at all.
std::optional<std::string> hostEntryKey(std::string_view hostName);

}  // namespace machine
