/* The floor of a client's exchange: the simplest C program doing the same job as the
 * client it stands beside in the benchmarks. It connects to 127.0.0.1, writes a request,
 * reads the whole reply, splits it into lines with memchr and prints what the client
 * prints:
 *
 *     client_floor PORT REQUEST result       the text of the "result" line
 *     client_floor PORT REQUEST block NAME   the bytes of block NAME
 *     client_floor PORT REQUEST count NAME   "<text of NAME> media deleted"
 *
 * A block is not held: its bytes are written in the 64 KiB pieces they are read in.
 * Nothing is checked that the client checks: this is the cost of moving the bytes. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

/* Reads the reply in pieces, line by line, and writes the bytes of the block NAME as
 * they arrive. */
static void streamBlock(int fd, const char* name, size_t nameLength)
{
    static char piece[1 << 16];
    size_t held = 0;
    size_t blockLeft = 0;
    for (;;) {
        ssize_t got = recv(fd, piece + held, sizeof piece - held, 0);
        if (got <= 0)
            return;
        held += (size_t)got;
        size_t at = 0;
        while (at < held) {
            if (blockLeft > 0) {
                size_t n = blockLeft < held - at ? blockLeft : held - at;
                fwrite(piece + at, 1, n, stdout);
                at += n;
                blockLeft -= n;
                continue;
            }
            char* lineEnd = memchr(piece + at, '\n', held - at);
            if (lineEnd == NULL)
                break;
            char* line = piece + at;
            if ((size_t)(lineEnd - line) > nameLength && memcmp(line, name, nameLength) == 0
                && line[nameLength] == '@')
                blockLeft = strtoul(line + nameLength + 1, NULL, 10);
            at = (size_t)(lineEnd + 1 - piece);
        }
        memmove(piece, piece + at, held - at);
        held -= at;
    }
}

static char* readAll(int fd, size_t* size)
{
    size_t capacity = 1 << 16;
    char* bytes = malloc(capacity);
    *size = 0;
    for (;;) {
        if (*size == capacity) {
            capacity *= 2;
            bytes = realloc(bytes, capacity);
        }
        if (bytes == NULL)
            return NULL;
        ssize_t got = recv(fd, bytes + *size, capacity - *size, 0);
        if (got <= 0)
            return bytes;
        *size += (size_t)got;
    }
}

int main(int argc, char** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: %s PORT REQUEST result|block NAME|count NAME\n", argv[0]);
        return 2;
    }
    const char* mode = argv[3];
    const char* name = argc > 4 ? argv[4] : "result";
    size_t nameLength = strlen(name);

    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)atoi(argv[1]));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, (struct sockaddr*)&address, sizeof address) != 0) {
        perror("connect");
        return 1;
    }
    if (send(fd, argv[2], strlen(argv[2]), MSG_NOSIGNAL) < 0) {
        perror("send");
        return 1;
    }
    if (strcmp(mode, "block") == 0) {
        streamBlock(fd, name, nameLength);
        close(fd);
        return 0;
    }
    size_t size = 0;
    char* reply = readAll(fd, &size);
    close(fd);
    if (reply == NULL)
        return 1;

    char* end = reply + size;
    for (char* line = reply; line < end;) {
        char* lineEnd = memchr(line, '\n', (size_t)(end - line));
        if (lineEnd == NULL)
            lineEnd = end;
        char* next = lineEnd + 1;
        if ((size_t)(lineEnd - line) > nameLength && memcmp(line, name, nameLength) == 0) {
            char* value = line + nameLength + 1;
            if (line[nameLength] == ':' && strcmp(mode, "count") == 0) {
                fwrite(value, 1, (size_t)(lineEnd - value), stdout);
                fputs(" media deleted\n", stdout);
            } else if (line[nameLength] == ':') {
                fwrite(value, 1, (size_t)(lineEnd - value), stdout);
                fputc('\n', stdout);
            }
        }
        line = next;
    }
    free(reply);
    return 0;
}
