// The one place where connections between an output and an input are made
// and broken. It keeps no state: a connection's record belongs to its
// destination input (one each), so making and breaking connections never
// allocates or frees.
#pragma once

#include "engine/GoObject.h"

namespace kavo {

class ConnectionManager {
public:
    // Looks the input up first; an existing connection on it is removed as
    // disconnect does (its handler sees the local value), then the output is
    // looked up and the new connection made: connectFrom on the source,
    // connectTo on the destination (its handler sees the source's value).
    // Null when a module or port is missing.
    static Connection* connect(QorlObject* source, const char* outputName, QorlObject* destination,
                               const char* inputName);
    // disconnectFrom on the source, disconnectTo on the destination; the
    // record is free again. Null, and a record no longer connected, are
    // ignored.
    static void disconnect(Connection* connection);
};

}  // namespace kavo
