#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

// What the test fixtures that run a real server program on 127.0.0.1 (TNginx, TTinyProxy) share.
// Errors are std::runtime_error whose message starts with owner, the name of the calling class.

// A port on 127.0.0.1 that was free a moment ago: the system's pick for a socket bound to port 0.
int FreeLoopbackPort(const std::string& owner);

// Creates a fresh folder "<system temporary folder>/<prefix>-XXXXXX" and returns its path.
std::string MakeTempFolder(const std::string& owner, const std::string& prefix);

// Removes folder and everything in it, ignoring errors.
void RemoveFolder(const std::string& folder) noexcept;

// Starts command[0] (looked up on PATH unless it holds a '/') with the arguments command[1..],
// stdin from /dev/null, stdout and stderr into outputPath (created or truncated), no inherited
// descriptor above 2, no signal blocked and the termination signals at their default action.
// Sets pid and returns 0, or sets pid to -1 and returns the error number.
int StartChild(const std::vector<std::string>& command, const std::string& outputPath, pid_t& pid);

// Waits until 127.0.0.1:port accepts connections and returns "". Otherwise returns why not, to
// follow the program's name: "exited with code 1 before accepting connections" (the child is
// reaped and pid set to -1) or "did not accept connections on 127.0.0.1:<port> within <timeout>
// seconds".
std::string WaitUntilAccepting(pid_t& pid, int port, std::chrono::seconds timeout);

// Sends the child SIGTERM and, when it is still there after grace, SIGKILL; reaps it and sets pid
// to -1. Does nothing for a pid <= 0.
void StopChild(pid_t& pid, std::chrono::milliseconds grace);
