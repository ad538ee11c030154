#pragma once

class Connection;
class ExchangeGate;
class ExchangeListener;

// A module as a driver reaches it: its connection, who hears each exchange's packets and transport
// failures, and what may stop the work between two exchanges (none: nothing does).
struct ModuleLine {
    Connection& connection;
    ExchangeListener& listener;
    ExchangeGate* gate = nullptr;
};
