#pragma once

#include "FakeService.h"

// How the fake service reads HTTP/1.1: a request out of the bytes a connection has sent so far.
namespace fakeservice {

enum class Parse { Incomplete,
                   Done,
                   Bad,
                   HeaderTooLarge,
                   BodyTooLarge };

struct Parsed
{
    FakeService::Request request;
    qsizetype consumed = 0;
    bool keepAlive = true;
    bool expectContinue = false; // headers are complete and the client waits for "100 Continue"
};

// The reason phrase of a status line.
QByteArray reasonPhrase(int status);

// Parses the first request in buf. Nothing is consumed until a whole request is there, so a
// request that arrives in pieces is simply parsed again from the start.
Parse parseRequest(const QByteArray &buf, Parsed &out);

} // namespace fakeservice
