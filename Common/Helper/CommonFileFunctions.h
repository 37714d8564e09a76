#pragma once
// File tests, the shell command runner and the few fixed files the programs look at.
//
// Paths given by the caller are used as they are; the fixed device paths (/BuildVersion,
// /Kelvane/...) go through Kelvane::systemPath. None of these functions logs; failures show
// only in the results. Shell commands go through Kelvane::runSystemCommandOutput.

#include <string>

// True when stat() of the path succeeds (directories included).
bool DoesThisFileExist(std::string path);
// True when the path exists and unlink() of it succeeds.
bool DeleteThisFile(std::string path);
// True when the path exists (whatever it is), else whether creating it as one directory with
// mode 0755 succeeded; missing parents are not created.
bool MakeSureDirectoryExists(std::string path);

// The standard output of the command, less one trailing newline; empty when the command could
// not be started. The exit status is not looked at.
std::string runShellCommand(std::string command);

// The system image version from /BuildVersion/BuildVersion: on the last line holding both
// "Yocto" and "-r", the six characters from three before the first "-r" (the window starts at
// the line's start when "-r" is nearer). "n/a" when the file or such a line is missing.
std::string GetYoctoVersion();

// Factory-default markers left by the network set-up scripts.
bool CheckForWiFiFactoryDefaults();
bool CheckForEthernetFactoryDefaults();
void ClearWiFiFactoryDefaultsStatusFile();
void ClearEthernetFactoryDefaultsStatusFile();
