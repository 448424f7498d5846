/* The same answer as empty_request, from a bare C program: the start-up floor. */
#include <stdio.h>

int main(void) {
  fputs("HTTP/1.0 200 OK\r\ncontent-type:text/html\r\n\r\n", stdout);
  return 0;
}
