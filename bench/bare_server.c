/* The least a supply can do on the wire, as the benchmarks' floor: every line
 * received is answered with one fixed reply at once, without parsing it. With
 * --gateway it acts as a "++" controller: only a line that starts with "++read"
 * is answered, and "++ver" with a controller's version line (the open asks
 * it); every other line (settings, addressing, the data line) is taken in
 * silence. With --reply-bytes N the reply is N bytes instead (N - 1 times 'x'
 * and a line feed), for large reads. One thread, poll over the open
 * connections, loopback only.
 *
 *   vtx_bare_server --listen 127.0.0.1:0 [--gateway] [--reply-bytes N]
 *
 * Prints "listening on HOST:PORT" once it listens, as vtxsim does, and runs
 * until a signal ends it. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

enum { kMaxConnections = 64, kLineMax = 4096, kMaxReplyBytes = 64 << 20 };

/* The reply of vtxsim's "*IDN?", so that both servers send as many bytes. */
static const char kReply[] = "Veltrix Co,VX4000-60-10,SN000001,FW1.07\n";
static const char kReadCommand[] = "++read";
static const char kVersionCommand[] = "++ver";
static const char kVersion[] = "bare GPIB-ETHERNET Controller version 1.0\r\n";

struct Connection {
    size_t used;      /* bytes of a line not yet ended */
    int line_is_read; /* gateway: the line under way starts with "++read" */
    char line[16];    /* the start of that line, enough to recognise it */
};

static struct pollfd fds[kMaxConnections + 1];
static struct Connection connections[kMaxConnections + 1];
static int gateway = 0;
static const char *reply = kReply;
static size_t reply_bytes = sizeof kReply - 1;

static int send_text(int fd, const char *text, size_t len) {
    size_t sent = 0;
    while (sent < len) {
        const ssize_t n = send(fd, text + sent, len - sent, MSG_NOSIGNAL);
        if (n <= 0) return 0;
        sent += (size_t)n;
    }
    return 1;
}

static int starts_with(const struct Connection *c, size_t start, const char *word, size_t len) {
    return start >= len && memcmp(c->line, word, len) == 0;
}

/* A reply of `bytes` bytes: 'x' and a line feed at the end; 0 when it cannot be made. */
static int make_reply(long bytes) {
    if (bytes < 1 || bytes > kMaxReplyBytes) return 0;
    char *large = malloc((size_t)bytes);
    if (!large) return 0;
    memset(large, 'x', (size_t)bytes - 1);
    large[bytes - 1] = '\n';
    reply = large;
    reply_bytes = (size_t)bytes;
    return 1;
}

/* Takes the received bytes of one connection; 0 when it must be closed. */
static int take(int fd, struct Connection *c, const char *bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (bytes[i] != '\n') {
            if (c->used < sizeof c->line) c->line[c->used] = bytes[i];
            if (c->used < kLineMax) ++c->used;
            continue;
        }
        const size_t start = c->used < sizeof c->line ? c->used : sizeof c->line;
        const int version = gateway && start == sizeof kVersionCommand - 1 &&
                            starts_with(c, start, kVersionCommand, start);
        const int answer = !gateway || starts_with(c, start, kReadCommand, sizeof kReadCommand - 1);
        c->used = 0;
        if (version && !send_text(fd, kVersion, sizeof kVersion - 1)) return 0;
        if (answer && !send_text(fd, reply, reply_bytes)) return 0;
    }
    return 1;
}

static int listen_on(const char *host, int port) {
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)port);
    if (inet_pton(AF_INET, host, &address.sin_addr) != 1 ||
        ntohl(address.sin_addr.s_addr) >> 24 != 127) {
        fprintf(stderr, "vtx_bare_server: listens on a loopback address only\n");
        return -1;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        bind(fd, (struct sockaddr *)&address, sizeof address) != 0 || listen(fd, 16) != 0) {
        perror("vtx_bare_server");
        return -1;
    }
    socklen_t length = sizeof address;
    getsockname(fd, (struct sockaddr *)&address, &length);
    printf("listening on %s:%u\n", host, ntohs(address.sin_port));
    fflush(stdout);
    return fd;
}

static void accept_one(int listener) {
    const int fd = accept(listener, NULL, NULL);
    if (fd < 0) return;
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    for (int i = 1; i <= kMaxConnections; ++i) {
        if (fds[i].fd < 0) {
            fds[i].fd = fd;
            memset(&connections[i], 0, sizeof connections[i]);
            return;
        }
    }
    close(fd);
}

static void serve_one(int i) {
    char buffer[4096];
    const ssize_t n = recv(fds[i].fd, buffer, sizeof buffer, 0);
    if (n > 0 && take(fds[i].fd, &connections[i], buffer, (size_t)n)) return;
    close(fds[i].fd);
    fds[i].fd = -1;
}

static int usage(void) {
    fprintf(stderr, "usage: vtx_bare_server --listen HOST:PORT [--gateway] [--reply-bytes N]\n");
    return 2;
}

int main(int argc, char **argv) {
    char host[64] = "127.0.0.1";
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--gateway") == 0) {
            gateway = 1;
        } else if (strcmp(argv[i], "--listen") == 0 && i + 1 < argc) {
            if (sscanf(argv[++i], "%63[^:]:%d", host, &port) != 2) return usage();
        } else if (strcmp(argv[i], "--reply-bytes") == 0 && i + 1 < argc) {
            if (!make_reply(strtol(argv[++i], NULL, 10))) return usage();
        } else {
            return usage();
        }
    }
    for (int i = 0; i <= kMaxConnections; ++i) fds[i].fd = -1, fds[i].events = POLLIN;
    fds[0].fd = listen_on(host, port);
    if (fds[0].fd < 0) return 1;
    for (;;) {
        if (poll(fds, kMaxConnections + 1, -1) < 0) continue;
        for (int i = 1; i <= kMaxConnections; ++i)
            if (fds[i].fd >= 0 && fds[i].revents) serve_one(i);
        if (fds[0].revents & POLLIN) accept_one(fds[0].fd);
    }
}
