// The hello page of the FastCGI benchmark through Go's net/http/fcgi (standard library
// only): the same bytes as fastcgi_hello.cpp. Usage: fastcgi_hello SOCKET-PATH
package main

import (
	"fmt"
	"net"
	"net/http"
	"net/http/fcgi"
	"os"
)

const page = "<HTML><HEAD><TITLE>Hello</TITLE></HEAD><BODY>\r\n" +
	"<P>Hello, world</P>\r\n" +
	"</BODY></HTML>\r\n"

func main() {
	if len(os.Args) != 2 {
		fmt.Fprintln(os.Stderr, "usage: fastcgi_hello SOCKET-PATH")
		os.Exit(2)
	}
	listener, err := net.Listen("unix", os.Args[1])
	if err != nil {
		fmt.Fprintln(os.Stderr, "fastcgi_hello: listen:", err)
		os.Exit(1)
	}
	err = fcgi.Serve(listener, http.HandlerFunc(func(w http.ResponseWriter, r *http.Request) {
		w.Header().Set("Content-Type", "text/html; charset=utf-8")
		w.Write([]byte(page))
	}))
	fmt.Fprintln(os.Stderr, "fastcgi_hello: serve:", err)
	os.Exit(1)
}
