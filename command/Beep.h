#pragma once

// The two sounds that tell the operator how a command ended.
enum class Beep { None, Success, Failure };
