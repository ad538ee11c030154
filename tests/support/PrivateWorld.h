#pragma once

#include <string>

// What a test does to the system only in a world of its own: a forked child (RunInChild) enters new
// namespaces, so that nothing it changes reaches the machine, and no packet or name query leaves it.
// Each returns false when the system refuses (without the rights to make namespaces).

// A network of the child's own with its loopback up, and nothing else.
bool EnterPrivateNetwork();
// Takes the loopback of the private network down (false) or up: a peer that vanishes without a word.
bool SetLoopback(bool up);
// Names resolve from `hosts` alone (the format of /etc/hosts), by the files and nothing else.
bool UseOwnHostsFile(const std::string& hosts);
