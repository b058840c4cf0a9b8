#include "engine/ConnectionManager.h"

#include "engine/Log.h"

namespace kavo {

Connection* ConnectionManager::connect(QorlObject* source, const char* outputName, QorlObject* destination,
                                       const char* inputName) {
    if (source == nullptr || destination == nullptr) return nullptr;
    Input* input = destination->getInput(inputName);
    if (input == nullptr) return nullptr;
    // A handler that connects the input again while it is being
    // disconnected is disconnected too: the record is then free to reuse.
    while (input->connection != nullptr) disconnect(input->connection);
    Output* output = source->getOutput(outputName);
    if (output == nullptr) return nullptr;
    Connection* connection = &input->record;
    connection->sourceModule = source;
    connection->output = output;
    connection->destinationModule = destination;
    connection->input = input;
    connection->nextFromOutput = nullptr;
    connection->nextListener = nullptr;
    source->connectFrom(connection);
    destination->connectTo(connection);
    return connection;
}

void ConnectionManager::disconnect(Connection* connection) {
    // A record whose input has been disconnected already is left alone.
    if (connection == nullptr || connection->input == nullptr || connection->input->connection != connection)
        return;
    logMessage(kLogTrace, "ConnectionManager::disconnect()");
    connection->sourceModule->disconnectFrom(connection);
    connection->destinationModule->disconnectTo(connection);
}

}  // namespace kavo
