// Text helpers the tests share: strings of the test program's resources,
// hex dumps of bytes, lines of a file's text, temporary file paths.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

// String id of the program's string table, loaded from the test program
// (which links the program's resources); empty when there is none.
std::wstring ResourceText(UINT id);
// Its first line: many texts hold two parts split by a line break (a short
// text and its description, a status-line text and a tooltip).
std::wstring FirstLineOfText(UINT id);

// Bytes as "%02X " each ("81 10 F1 "), the form of the protocol lines.
std::string HexBytes(const std::vector<BYTE>& bytes);
// Telegrams as "[81 10 F1 ] [83 F1 10 ] ".
std::string HexTelegrams(const std::vector<std::vector<BYTE>>& telegrams);

// The lines of a text, without their line ends (LF or CR LF).
std::vector<std::string> Lines(const std::string& text);
std::vector<std::wstring> Lines(const std::wstring& text);

// How often part stands in text, not overlapping.
size_t CountOf(const std::string& text, const std::string& part);
size_t CountOf(const std::wstring& text, const std::wstring& part);

// A text as bytes for a failure message: ASCII stays, any other character
// shows as '?'.
std::string Narrow(const std::wstring& text);

// name in the temporary folder of the test's Wine prefix.
std::wstring TempPath(const std::wstring& name);
