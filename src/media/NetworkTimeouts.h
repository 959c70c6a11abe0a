#pragma once
// A network camera's time-outs in milliseconds: what a source gets unless it is told
// otherwise, and what the program gives every IP camera it connects.

constexpr int kIPCameraConnectionTimeoutMs = 15000;
constexpr int kIPCameraReceiveTimeoutMs = 30000;
