/* The hello page of the FastCGI benchmark through libfcgi alone: THREADS worker threads,
 * each taking requests with FCGX_Accept_r from one listening socket, as the library's
 * FastCGI front end does. Linux's accept is thread-safe, so by default the threads accept
 * without a lock of their own; with "locked" they take turns under a mutex, as libfcgi's
 * threaded example does.
 * Usage: fastcgi_hello_c ADDRESS [THREADS [locked]]   (ADDRESS: a Unix socket path or ":PORT") */
#include <fcgiapp.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int ListenSocket;
static int Locked;
static pthread_mutex_t AcceptLock = PTHREAD_MUTEX_INITIALIZER;

/* The same bytes as fastcgi_hello.cpp writes (its PutLine ends lines with CR LF). */
static const char Header[] = "Content-Type: text/html; charset=utf-8\r\n\r\n";
static const char Page[] =
    "<HTML><HEAD><TITLE>Hello</TITLE></HEAD><BODY>\r\n"
    "<P>Hello, world</P>\r\n"
    "</BODY></HTML>\r\n";

static void* Serve(void* Unused) {
  (void)Unused;
  FCGX_Request Request;
  if (FCGX_InitRequest(&Request, ListenSocket, 0) != 0) return NULL;
  for (;;) {
    if (Locked) pthread_mutex_lock(&AcceptLock);
    int Accepted = FCGX_Accept_r(&Request);
    if (Locked) pthread_mutex_unlock(&AcceptLock);
    if (Accepted < 0) break;
    FCGX_PutStr(Header, sizeof Header - 1, Request.out);
    FCGX_PutStr(Page, sizeof Page - 1, Request.out);
    FCGX_Finish_r(&Request);
  }
  return NULL;
}

int main(int argc, char* argv[]) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s ADDRESS [THREADS [locked]]\n", argv[0]);
    return 2;
  }
  int Threads = argc > 2 ? atoi(argv[2]) : 8;
  if (Threads < 1) Threads = 1;
  Locked = argc > 3 && strcmp(argv[3], "locked") == 0;
  if (FCGX_Init() != 0) {
    fprintf(stderr, "fastcgi_hello_c: FCGX_Init failed\n");
    return 1;
  }
  /* libfcgi catches SIGTERM only to end its accept loop at the next request; the benchmark
   * stops this program with SIGTERM while it waits, so let the signal end it at once. */
  signal(SIGTERM, SIG_DFL);
  ListenSocket = FCGX_OpenSocket(argv[1], 128);
  if (ListenSocket < 0) {
    fprintf(stderr, "fastcgi_hello_c: cannot listen on %s\n", argv[1]);
    return 1;
  }
  pthread_t* Ids = calloc((size_t)Threads, sizeof *Ids);
  for (int I = 0; I < Threads; ++I) pthread_create(&Ids[I], NULL, Serve, NULL);
  for (int I = 0; I < Threads; ++I) pthread_join(Ids[I], NULL);
  free(Ids);
  return 0;
}
