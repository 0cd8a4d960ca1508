/*
 * Passes the command line to runServer, whose result becomes the exit status.
 */
#include "server/ServerStartup.hpp"

int main(int argc, char** argv) { return corvane::runServer(argc, argv); }
