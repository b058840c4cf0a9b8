#include "engine/ConnectionManager.h"

#include "engine/Log.h"

namespace kavo {

Connection* ConnectionManager::connect(QorlObject* source, const char* outputName, QorlObject* destination,
                                       const char* inputName) {
    if (source == nullptr || destination == nullptr) return nullptr;
    Input* input = destination->getInput(inputName);
    if (input == nullptr) return nullptr;
    if (input->connection != nullptr) disconnect(input->connection);
    Output* output = source->getOutput(outputName);
    if (output == nullptr) return nullptr;
    Connection* connection = new Connection;
    connection->sourceModule = source;
    connection->output = output;
    connection->destinationModule = destination;
    connection->input = input;
    source->connectFrom(connection);
    destination->connectTo(connection);
    return connection;
}

void ConnectionManager::disconnect(Connection* connection) {
    if (connection == nullptr) return;
    logMessage(kLogTrace, "ConnectionManager::disconnect()");
    connection->sourceModule->disconnectFrom(connection);
    connection->destinationModule->disconnectTo(connection);
    delete connection;
}

}  // namespace kavo
