/* A client of the engine's command socket written against nng alone, so
 * that the tests hear the engine through code that shares nothing with it.
 *
 *   ipc_c_peer URL [-p] [-t MS] [-w MS] [-r FILE] [-x FILE] [MESSAGE...]
 *
 * MESSAGE  ID:TEXT  the 4-byte little-endian id (decimal or 0x hex), TEXT's
 *                   bytes and one NUL
 *          hex:HEX  exactly the bytes given ("hex:" alone: an empty message)
 * -r FILE  more messages: records of a 4-byte little-endian length and
 *          that many bytes
 * -x FILE  more messages: one a line in hex; a line "-" is an empty message
 * Messages go in the order: -r and -x files as they come, then MESSAGEs.
 * -p       send every message first, then read the answers (otherwise each
 *          answer is read before the next message goes); for a few
 *          messages: the engine's replies wait unread meanwhile, and its
 *          sends give up after their time-out
 * -t MS    bound on waiting for each answer's end marker (default 10000)
 * -w MS    keep dialling for up to MS while nobody listens (default: once)
 *
 * Output, one line each; <t> is CLOCK_MONOTONIC in microseconds, <i> the
 * message's index (in -p mode, the answer's: answers end with markers):
 *   sent <i> <size> <t>
 *   reply <i> <hex of the whole message, NUL included, "-" if empty> <t>
 *   end <i> <t>            the two-byte end marker
 *   timeout <i> <t>        no end marker within the bound
 *   closed <i> <t>         the engine's end of the pipe went away
 *   error <text>
 * Exit status: 0 every answer ended, 1 usage or input, 2 dial, 3 timeout,
 * 4 send, 5 closed.
 */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <string.h>
#include <time.h>

#include <nng/nng.h>
#include <nng/protocol/pair0/pair.h>

typedef struct {
  unsigned char* bytes;
  size_t size;
} Message;

static Message* g_messages = NULL;
static size_t g_count = 0;
static size_t g_capacity = 0;
static atomic_int g_closed = 0;

static long long NowMicros(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

static void SleepMillis(long ms) {
  struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&pause, NULL);
}

static void Fail(int code, const char* what, const char* detail) {
  printf("error %s%s%s\n", what, detail != NULL ? ": " : "", detail != NULL ? detail : "");
  fflush(stdout);
  exit(code);
}

static void Add(unsigned char* bytes, size_t size) {
  if (g_count == g_capacity) {
    g_capacity = g_capacity == 0 ? 16 : g_capacity * 2;
    g_messages = realloc(g_messages, g_capacity * sizeof(Message));
    if (g_messages == NULL) Fail(1, "out of memory", NULL);
  }
  g_messages[g_count].bytes = bytes;
  g_messages[g_count].size = size;
  ++g_count;
}

static int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/* Returns the byte count, or -1 for a text that is not whole hex bytes. */
static long ParseHex(const char* text, size_t length, unsigned char** out) {
  if (length % 2 != 0) return -1;
  unsigned char* bytes = malloc(length / 2 + 1);
  if (bytes == NULL) Fail(1, "out of memory", NULL);
  for (size_t i = 0; i < length; i += 2) {
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) {
      free(bytes);
      return -1;
    }
    bytes[i / 2] = (unsigned char)(high * 16 + low);
  }
  *out = bytes;
  return (long)(length / 2);
}

static void AddArgument(const char* argument) {
  if (strncmp(argument, "hex:", 4) == 0) {
    unsigned char* bytes = NULL;
    const long size = ParseHex(argument + 4, strlen(argument + 4), &bytes);
    if (size < 0) Fail(1, "a hex: message is not whole hex bytes", argument);
    Add(bytes, (size_t)size);
    return;
  }
  const char* colon = strchr(argument, ':');
  if (colon == NULL || colon == argument) Fail(1, "a message is ID:TEXT or hex:HEX", argument);
  char* end = NULL;
  errno = 0;
  const unsigned long long id = strtoull(argument, &end, 0);
  if (errno != 0 || end != colon || id > 0xFFFFFFFFULL) Fail(1, "the id is not an unsigned 32-bit number", argument);
  const size_t length = strlen(colon + 1);
  unsigned char* bytes = malloc(length + 5);
  if (bytes == NULL) Fail(1, "out of memory", NULL);
  for (int i = 0; i < 4; ++i) bytes[i] = (unsigned char)(id >> (8 * i));
  memcpy(bytes + 4, colon + 1, length);
  bytes[length + 4] = '\0';
  Add(bytes, length + 5);
}

static void AddRecordFile(const char* path) {
  FILE* file = fopen(path, "rb");
  if (file == NULL) Fail(1, "cannot open the record file", path);
  for (;;) {
    unsigned char prefix[4];
    const size_t got = fread(prefix, 1, 4, file);
    if (got == 0) break;
    if (got != 4) Fail(1, "the record file ends inside a length", path);
    const size_t size = (size_t)prefix[0] | (size_t)prefix[1] << 8 | (size_t)prefix[2] << 16 | (size_t)prefix[3] << 24;
    unsigned char* bytes = malloc(size + 1);
    if (bytes == NULL) Fail(1, "out of memory", NULL);
    if (fread(bytes, 1, size, file) != size) Fail(1, "the record file ends inside a record", path);
    Add(bytes, size);
  }
  fclose(file);
}

static void AddHexFile(const char* path) {
  FILE* file = fopen(path, "rb");
  if (file == NULL) Fail(1, "cannot open the hex file", path);
  size_t capacity = 4096;
  char* line = malloc(capacity);
  if (line == NULL) Fail(1, "out of memory", NULL);
  size_t length = 0;
  int c;
  do {
    c = fgetc(file);
    if (c != EOF && c != '\n') {
      if (length + 1 == capacity) {
        capacity *= 2;
        line = realloc(line, capacity);
        if (line == NULL) Fail(1, "out of memory", NULL);
      }
      line[length++] = (char)c;
      continue;
    }
    if (length > 0 && line[length - 1] == '\r') --length;
    if (length == 1 && line[0] == '-') {
      Add(malloc(1), 0);
    } else if (length > 0) {
      unsigned char* bytes = NULL;
      const long size = ParseHex(line, length, &bytes);
      if (size < 0) Fail(1, "a line of the hex file is not whole hex bytes", path);
      Add(bytes, (size_t)size);
    }
    length = 0;
  } while (c != EOF);
  free(line);
  fclose(file);
}

static void OnPipeRemoved(nng_pipe pipe, nng_pipe_ev event, void* argument) {
  (void)pipe;
  (void)event;
  (void)argument;
  atomic_store(&g_closed, 1);
}

static void PrintReply(size_t index, const unsigned char* bytes, size_t size) {
  printf("reply %zu ", index);
  if (size == 0) printf("-");
  for (size_t i = 0; i < size; ++i) printf("%02x", bytes[i]);
  printf(" %lld\n", NowMicros());
  fflush(stdout);
}

/* Reads one answer to its end marker; the exit status when it does not end. */
static int ReadAnswer(nng_socket socket, size_t index, long boundMs) {
  const long long deadline = NowMicros() + boundMs * 1000LL;
  for (;;) {
    void* buffer = NULL;
    size_t size = 0;
    const int rv = nng_recv(socket, &buffer, &size, NNG_FLAG_ALLOC);
    if (rv == 0) {
      const unsigned char* bytes = buffer;
      const int marker = size == 2 && bytes[0] == '\t' && bytes[1] == '\0';
      if (marker) {
        printf("end %zu %lld\n", index, NowMicros());
        fflush(stdout);
      } else {
        PrintReply(index, bytes, size);
      }
      nng_free(buffer, size);
      if (marker) return 0;
      continue;
    }
    if (atomic_load(&g_closed)) {
      printf("closed %zu %lld\n", index, NowMicros());
      fflush(stdout);
      return 5;
    }
    if (rv != NNG_ETIMEDOUT) {
      printf("error receiving: %s\n", nng_strerror(rv));
      fflush(stdout);
    }
    if (NowMicros() >= deadline) {
      printf("timeout %zu %lld\n", index, NowMicros());
      fflush(stdout);
      return 3;
    }
  }
}

static int SendOne(nng_socket socket, size_t index) {
  /* nng_send does not keep or change the buffer when it is not given
     NNG_FLAG_ALLOC. */
  static unsigned char empty[1];
  Message* message = &g_messages[index];
  const int rv = nng_send(socket, message->size > 0 ? message->bytes : empty, message->size, 0);
  if (rv != 0) {
    printf("error sending message %zu: %s\n", index, nng_strerror(rv));
    fflush(stdout);
    return 4;
  }
  printf("sent %zu %zu %lld\n", index, message->size, NowMicros());
  fflush(stdout);
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') {
    fprintf(stderr, "usage: %s URL [-p] [-t MS] [-w MS] [-r FILE] [-x FILE] [ID:TEXT | hex:HEX]...\n", argv[0]);
    return 1;
  }
  const char* url = argv[1];
  int pipeline = 0;
  long boundMs = 10000;
  long dialMs = 0;
  for (int i = 2; i < argc; ++i) {
    const char* argument = argv[i];
    if (strcmp(argument, "-p") == 0) {
      pipeline = 1;
    } else if ((strcmp(argument, "-t") == 0 || strcmp(argument, "-w") == 0) && i + 1 < argc) {
      char* end = NULL;
      const long value = strtol(argv[i + 1], &end, 10);
      if (*end != '\0' || value < 0) Fail(1, "a bound is a count of milliseconds", argv[i + 1]);
      if (argument[1] == 't') boundMs = value;
      else dialMs = value;
      ++i;
    } else if (strcmp(argument, "-r") == 0 && i + 1 < argc) {
      AddRecordFile(argv[++i]);
    } else if (strcmp(argument, "-x") == 0 && i + 1 < argc) {
      AddHexFile(argv[++i]);
    } else {
      AddArgument(argument);
    }
  }

  nng_socket socket = NNG_SOCKET_INITIALIZER;
  int rv = nng_pair0_open(&socket);
  if (rv != 0) Fail(2, "nng_pair0_open", nng_strerror(rv));
  nng_pipe_notify(socket, NNG_PIPE_EV_REM_POST, OnPipeRemoved, NULL);
  const long long dialDeadline = NowMicros() + dialMs * 1000LL;
  while ((rv = nng_dial(socket, url, NULL, 0)) != 0) {
    if (NowMicros() >= dialDeadline) Fail(2, "nng_dial", nng_strerror(rv));
    SleepMillis(20);
  }
  nng_socket_set_ms(socket, NNG_OPT_RECVTIMEO, 100);
  nng_socket_set_ms(socket, NNG_OPT_SENDTIMEO, 2000);

  int status = 0;
  if (pipeline) {
    for (size_t i = 0; i < g_count && status == 0; ++i) status = SendOne(socket, i);
    for (size_t i = 0; i < g_count && status == 0; ++i) status = ReadAnswer(socket, i, boundMs);
  } else {
    for (size_t i = 0; i < g_count && status == 0; ++i) {
      status = SendOne(socket, i);
      if (status == 0) status = ReadAnswer(socket, i, boundMs);
    }
  }
  /* nng may wait in its close for the dialer that redials the engine which
     just dropped us; the process's end closes everything at once. */
  if (status == 5) {
    fflush(stdout);
    _exit(5);
  }
  nng_close(socket);
  for (size_t i = 0; i < g_count; ++i) free(g_messages[i].bytes);
  free(g_messages);
  return status;
}
