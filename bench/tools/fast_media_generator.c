/* A fast stand-in for the media generator, for the benchmarks: on 127.0.0.1, it reads each
 * request up to its end line and answers with the same fixed bytes, taken from a file.
 *
 *     fast_media_generator REPLY-FILE
 *
 * It prints the port it listens on as one line on standard output, then serves until it
 * is killed. Requests carry no blocks, so the end line is the first line ":". */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static char* readReply(const char* path, size_t* size)
{
    FILE* file = fopen(path, "rb");
    if (file == NULL)
        return NULL;
    size_t capacity = 1 << 20;
    char* bytes = malloc(capacity);
    *size = 0;
    size_t got;
    while (bytes != NULL && (got = fread(bytes + *size, 1, capacity - *size, file)) > 0) {
        *size += got;
        if (*size == capacity)
            bytes = realloc(bytes, capacity *= 2);
    }
    fclose(file);
    return bytes;
}

/* Reads until the request's end line: a line ":" at the start or after a line end. */
static int readRequest(int fd)
{
    char piece[65536];
    char tail[3] = { '\n', 0, 0 };
    for (;;) {
        ssize_t got = recv(fd, piece, sizeof piece, 0);
        if (got <= 0)
            return -1;
        for (ssize_t i = 0; i < got; ++i) {
            tail[0] = tail[1];
            tail[1] = tail[2];
            tail[2] = piece[i];
            if (tail[0] == '\n' && tail[1] == ':' && tail[2] == '\n')
                return 0;
        }
    }
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s REPLY-FILE\n", argv[0]);
        return 2;
    }
    size_t size = 0;
    char* reply = readReply(argv[1], &size);
    if (reply == NULL) {
        perror(argv[1]);
        return 1;
    }
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, (struct sockaddr*)&address, sizeof address) != 0 || listen(listener, 64) != 0
        || getsockname(listener, (struct sockaddr*)&address, &length) != 0) {
        perror("listen");
        return 1;
    }
    printf("%d\n", ntohs(address.sin_port));
    fflush(stdout);
    for (;;) {
        int fd = accept(listener, NULL, NULL);
        if (fd < 0)
            continue;
        if (readRequest(fd) == 0) {
            size_t sent = 0;
            while (sent < size) {
                ssize_t n = send(fd, reply + sent, size - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += (size_t)n;
            }
        }
        close(fd);
    }
}
