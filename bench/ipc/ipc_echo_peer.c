/* The bench's peer for the command server's round trip: a pair socket on
 * nng alone, listening on the IPC transport as the engine does (receive
 * time-out 100 ms), that answers every message with the same two messages
 * the engine sends for a refused confetti count: the line with its NUL and
 * the end marker.
 *
 *   ipc_echo_peer URL LINE
 *
 * Prints "ready" once it listens; ends when its parent does, or on SIGTERM.
 */
#define _POSIX_C_SOURCE 200809L

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <nng/nng.h>
#include <nng/protocol/pair0/pair.h>

static volatile sig_atomic_t g_stop = 0;

static void OnTerm(int signal) {
  (void)signal;
  g_stop = 1;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s URL LINE\n", argv[0]);
    return 1;
  }
  signal(SIGTERM, OnTerm);
  const pid_t parent = getppid();
  nng_socket socket = NNG_SOCKET_INITIALIZER;
  int rv = nng_pair0_open(&socket);
  if (rv == 0) rv = nng_listen(socket, argv[1], NULL, 0);
  if (rv == 0) rv = nng_socket_set_ms(socket, NNG_OPT_RECVTIMEO, 100);
  if (rv != 0) {
    fprintf(stderr, "ipc_echo_peer: %s\n", nng_strerror(rv));
    return 2;
  }
  printf("ready\n");
  fflush(stdout);
  const size_t lineSize = strlen(argv[2]) + 1;
  static char marker[2] = {'\t', '\0'};
  while (!g_stop && getppid() == parent) {
    void* message = NULL;
    size_t size = 0;
    if (nng_recv(socket, &message, &size, NNG_FLAG_ALLOC) != 0) continue;
    nng_free(message, size);
    if (nng_send(socket, argv[2], lineSize, 0) != 0) continue;
    nng_send(socket, marker, sizeof marker, 0);
  }
  nng_close(socket);
  return 0;
}
