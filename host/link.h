// host/link.h - the TCP link between two running copies.
#pragma once

#include <cstdint>

// Start a link (any link already open is closed first). Both wait until the
// connection stands, then hand the local connect notice {0, 1} (server) or
// {0, 2} (client) to the receiver. 0 connected, -1 failed.
int link_client_start(const char* host, uint16_t port);
int link_server_start(uint16_t port);
// The same starts without the wait: the server listens, the client's
// connection is under way (0, or -1 failed). link_pending then waits up to
// that many milliseconds (-1: as long as it takes) for the link to stand:
// 1 connected (the notice handed on), 0 not yet, -1 failed (the start is
// undone) or no start is waiting.
int link_server_listen(uint16_t port);
int link_client_connect(const char* host, uint16_t port);
int link_pending(int milliseconds);
// Why the last client start failed, in words ("Connection refused",
// "unknown host"), for a front end to show; "" while none has failed since
// the last client start began.
const char* link_client_failure();
// Closes the connection and the listening socket.
void link_close();
// Closes the connection only.
void link_drop_peer();
// Sends one message of 1 to 1024 payload bytes. 0 sent, -1 no peer or failed.
int link_send(const uint8_t* payload, int count);
// 1 while a connection stands, else 0: without one, link_poll and
// link_wait return -1 at once and nothing arrives.
int link_connected();
// Hands at most one received message to the receiver; link_wait waits up to
// that many milliseconds for one to arrive. 0 nothing waiting or one handed
// on, -1 no peer or an error.
int link_poll();
int link_wait(int milliseconds);

// Where received messages and the connect notice go: mach_link_receive, set
// by the request loop (app/mach.cpp) before main runs, unless a test puts its
// own receiver here; while it is null they are dropped.
extern void (*link_deliver)(const uint8_t* bytes, int length);
