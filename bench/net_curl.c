/* The libcurl side of the network benchmark: COUNT transfers, each on a new connection.
 *   net_curl get URL COUNT EXPECTED_FILE          fetches URL, checks the body
 *   net_curl smtp URL COUNT MESSAGE_FILE FROM TO  sends the message as a mail
 * Prints the seconds the transfers took; exits 1 on a failure or a body that differs. */
#include <curl/curl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

struct Buffer {
  char* Data;
  size_t Size, Used;
};

static int ReadFile(const char* Path, struct Buffer* B) {
  FILE* F = fopen(Path, "rb");
  if (F == NULL) return 0;
  fseek(F, 0, SEEK_END);
  B->Size = (size_t)ftell(F);
  fseek(F, 0, SEEK_SET);
  B->Data = malloc(B->Size + 1);
  B->Used = fread(B->Data, 1, B->Size, F) == B->Size ? 0 : 1;
  fclose(F);
  return B->Used == 0;
}

static size_t Collect(char* Data, size_t Size, size_t Count, void* User) {
  struct Buffer* B = User;
  size_t N = Size * Count;
  if (B->Used + N > B->Size) {
    B->Size = (B->Used + N) * 2;
    B->Data = realloc(B->Data, B->Size);
  }
  memcpy(B->Data + B->Used, Data, N);
  B->Used += N;
  return N;
}

static size_t Supply(char* Data, size_t Size, size_t Count, void* User) {
  struct Buffer* B = User;
  size_t N = B->Size - B->Used;
  if (N > Size * Count) N = Size * Count;
  memcpy(Data, B->Data + B->Used, N);
  B->Used += N;
  return N;
}

static double Seconds(void) {
  struct timespec T;
  clock_gettime(CLOCK_MONOTONIC, &T);
  return (double)T.tv_sec + (double)T.tv_nsec / 1e9;
}

int main(int argc, char* argv[]) {
  int Get = argc == 5 && strcmp(argv[1], "get") == 0;
  int Smtp = argc == 7 && strcmp(argv[1], "smtp") == 0;
  if (!Get && !Smtp) {
    fprintf(stderr, "usage: net_curl get URL COUNT FILE | smtp URL COUNT FILE FROM TO\n");
    return 2;
  }
  struct Buffer File = {0};
  if (!ReadFile(argv[4], &File)) return 1;
  int Count = atoi(argv[3]);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  double Start = Seconds();
  for (int I = 0; I < Count; ++I) {
    CURL* Curl = curl_easy_init(); /* a new handle: a new connection per transfer */
    struct Buffer Body = {malloc(1), 1, 0};
    struct curl_slist* Recipients = NULL;
    curl_easy_setopt(Curl, CURLOPT_URL, argv[2]);
    if (Get) {
      curl_easy_setopt(Curl, CURLOPT_WRITEFUNCTION, Collect);
      curl_easy_setopt(Curl, CURLOPT_WRITEDATA, &Body);
    } else {
      Recipients = curl_slist_append(NULL, argv[6]);
      File.Used = 0;
      curl_easy_setopt(Curl, CURLOPT_MAIL_FROM, argv[5]);
      curl_easy_setopt(Curl, CURLOPT_MAIL_RCPT, Recipients);
      curl_easy_setopt(Curl, CURLOPT_READFUNCTION, Supply);
      curl_easy_setopt(Curl, CURLOPT_READDATA, &File);
      curl_easy_setopt(Curl, CURLOPT_UPLOAD, 1L);
    }
    CURLcode Result = curl_easy_perform(Curl);
    int Bad = Result != CURLE_OK ||
              (Get && (Body.Used != File.Size || memcmp(Body.Data, File.Data, File.Size) != 0));
    curl_slist_free_all(Recipients);
    curl_easy_cleanup(Curl);
    free(Body.Data);
    if (Bad) {
      fprintf(stderr, "net_curl: transfer %d failed: %s\n", I, curl_easy_strerror(Result));
      return 1;
    }
  }
  printf("%.6f\n", Seconds() - Start);
  free(File.Data);
  curl_global_cleanup();
  return 0;
}
