#pragma once
// A soak worked out in advance: a seeded draw of transactions, of the simulated slave's fault for
// every request and of the user's answers at the error dialog, with what the tester must make of
// each transaction by the rules. The faults become the slave's script, one line per request.

#include "engine_harness.h"
#include "scripted_user.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

struct PlannedTransaction {
    Request request = Request::Read;
    bool result = false;
    int value = 0;    // what a read returns
    int requests = 0; // attempts sent
    std::uint16_t retryCount = 0;
    QStringList dialogs;  // "mode|message" per showing
    QString labelReceive; // what Label_receive shows afterwards
    QStringList faults;   // the script's lines for its requests
};

struct SoakPlan {
    QStringList script;    // the slave's faults, one line per request
    QList<Choice> choices; // the user's answers, dialog after dialog
    QList<PlannedTransaction> transactions;
    int requests = 0;
    int dialogs = 0;
    int slowAttempts = 0; // attempts that wait out a watchdog period
};

// The slave holds 1234h in register 0; echo: the line returns every request ahead of the reply.
SoakPlan PlanSoak(int transactions, bool echo, std::uint32_t seed);
