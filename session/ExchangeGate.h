#pragma once

// What lets work of many commands be stopped from outside it (a signal, a time limit): each exchange asks
// before it goes on the line and says when it is over, so that a stop finds the wait it is in and ends it.
class ExchangeGate {
public:
    virtual ~ExchangeGate() = default;
    // False once a stop has come: nothing more goes on the line. A finishing exchange completes what must
    // not be left half done (a slot cleared and not yet written again): a first stop lets it go on, a
    // second one ends it.
    virtual bool Enter(bool finishing) = 0;
    virtual void Leave() = 0;
};
