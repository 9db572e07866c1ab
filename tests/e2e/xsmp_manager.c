/*
 * A small X session manager for the end-to-end tests, driven line by line.
 *
 * It listens on a local ICE socket only and prints "listening NETWORK-ID" (the
 * value for SESSION_MANAGER). Commands on stdin act on every registered client:
 *
 *   shutdown      SaveYourself: both, shutdown, interaction allowed (a log-out)
 *   shutdown-fast SaveYourself: both, shutdown, no interaction
 *   die           Die
 *   die-close     Die, then the connection closed at once, before the client's own
 *                 close-connection (as some managers do)
 *   cancel        ShutdownCancelled (another program refused the end)
 *   quit          ends the manager
 *
 * What the clients do is printed, one line each, as it happens:
 *
 *   registered | interact-request | interact-done cancel=0|1 |
 *   save-yourself-done success=0|1 | closed
 *
 * Interaction is granted as soon as it is asked for.
 */

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Bounds both tables below and, with two more slots for stdin and the listener, the poll array in
   main. */
#define MAX_CONNS 16

/* Every connection that is polled, kept by watch() alone. The first conn_count entries are in use
   without gaps; order means nothing. */
static IceConn conns[MAX_CONNS];
static int conn_count;
/* The clients that commands act on, entered at registration, so a connection can stand in conns
   with no entry here. The pointers must leave before SmsCleanUp frees them, since client_of()
   looks into each one. */
static SmsConn clients[MAX_CONNS];
static int client_count;

static void say(const char *line)
{
    printf("%s\n", line);
    /* A pipe would hold the line back in stdio's buffer while the test waits for it. */
    fflush(stdout);
}

static void forget_client(SmsConn sms)
{
    for (int i = 0; i < client_count; ++i) {
        if (clients[i] == sms) {
            /* The last entry fills the gap: dropping a from a, b, c leaves c, b. A loop that
               removes entries must not count on positions. */
            clients[i] = clients[--client_count];
            return;
        }
    }
}

/* Takes a NULL sms for a connection that never registered. The session layer is cleaned up first
   because it still uses the ICE connection; closing that makes watch() take it out of conns. */
static void drop_connection(IceConn ice, SmsConn sms)
{
    if (sms) {
        forget_client(sms);
        SmsCleanUp(sms);
    }
    /* Without this, closing would first negotiate with the client instead of ending the connection
       at once. */
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
}

/* A client that goes away is dropped where IceProcessMessages reports it; ICE's default
 * handler would end the manager instead, under the test that still talks to it. */
static void ignore_io_error(IceConn ice)
{
    (void)ice;
}

static SmsConn client_of(IceConn ice)
{
    for (int i = 0; i < client_count; ++i)
        if (SmsGetIceConnection(clients[i]) == ice)
            return clients[i];
    return NULL;
}

/* Only clients on this machine's local socket, never over the network. */
static Bool local_only(char *hostname)
{
    /* The slash is compared too, so an address starting "local/" passes, while "tcp/" or a missing
       name is refused. */
    return hostname && strncmp(hostname, "local/", 6) == 0;
}

/* ICE calls this for each connection that opens or closes, so accept_client() and
   drop_connection() leave conns alone. */
static void watch(IceConn ice, IcePointer data, Bool opening, IcePointer *watch_data)
{
    (void)data;
    (void)watch_data;
    if (opening) {
        if (conn_count < MAX_CONNS)
            conns[conn_count++] = ice;
        return;
    }
    for (int i = 0; i < conn_count; ++i) {
        if (conns[i] == ice) {
            conns[i] = conns[--conn_count];
            return;
        }
    }
}

static Status register_client(SmsConn sms, SmPointer data, char *previous_id)
{
    (void)data;
    /* SMlib hands over previous_id, which is NULL for a client without an earlier session; free()
       accepts that. */
    free(previous_id);
    char *id = SmsGenerateClientID(sms);
    const Status ok = SmsRegisterClientReply(sms, id);
    free(id);
    if (client_count < MAX_CONNS)
        clients[client_count++] = sms;
    /* Said after the client is in the table, so a command sent in reply to this line reaches it. */
    say("registered");
    return ok;
}

static void interact_request(SmsConn sms, SmPointer data, int dialog_type)
{
    (void)data;
    (void)dialog_type;
    say("interact-request");
    /* Granted per client without a queue, so two that ask together may both interact. The report
       goes out first, ahead of anything the client does with the grant. */
    SmsInteract(sms);
}

/* Only reports: after cancel=1 the other clients hear nothing until the test sends "cancel". */
static void interact_done(SmsConn sms, SmPointer data, Bool cancel)
{
    (void)sms;
    (void)data;
    say(cancel ? "interact-done cancel=1" : "interact-done cancel=0");
}

/* A client's own wish for a save is ignored; saves start only from commands on stdin. */
static void save_yourself_request(SmsConn sms, SmPointer data, int save_type, Bool shutdown,
                                  int interact_style, Bool fast, Bool global)
{
    (void)sms, (void)data, (void)save_type, (void)shutdown;
    (void)interact_style, (void)fast, (void)global;
}

static void phase2_request(SmsConn sms, SmPointer data)
{
    (void)data;
    /* Granted at once, without waiting for the other clients to finish their first phase. */
    SmsSaveYourselfPhase2(sms);
}

/* Sends nothing back: the test decides whether "die" or "cancel" follows. */
static void save_yourself_done(SmsConn sms, SmPointer data, Bool success)
{
    (void)sms;
    (void)data;
    say(success ? "save-yourself-done success=1" : "save-yourself-done success=0");
}

static void close_connection(SmsConn sms, SmPointer data, int count, char **reasons)
{
    (void)data;
    SmFreeReasons(count, reasons);
    /* The ICE connection is fetched before the call, as sms is freed inside it. */
    drop_connection(SmsGetIceConnection(sms), sms);
    say("closed");
}

/* The callback owns the array and each property in it. Nothing is stored, which is why
   get_properties() answers with an empty list. */
static void set_properties(SmsConn sms, SmPointer data, int count, SmProp **props)
{
    (void)sms;
    (void)data;
    for (int i = 0; i < count; ++i)
        SmFreeProperty(props[i]);
    free(props);
}

static void delete_properties(SmsConn sms, SmPointer data, int count, char **names)
{
    (void)sms;
    (void)data;
    for (int i = 0; i < count; ++i)
        free(names[i]);
    free(names);
}

static void get_properties(SmsConn sms, SmPointer data)
{
    (void)data;
    SmsReturnProperties(sms, 0, NULL);
}

/* Fills in the callbacks for a new client; SMlib heeds only those whose bit is also in the mask.
   Clearing cb leaves every data pointer NULL, and the handlers ignore theirs. A non-zero result
   accepts the client. */
static Status new_client(SmsConn sms, SmPointer data, unsigned long *mask, SmsCallbacks *cb,
                         char **failure)
{
    (void)sms;
    (void)data;
    (void)failure;
    memset(cb, 0, sizeof *cb);
    cb->register_client.callback = register_client;
    cb->interact_request.callback = interact_request;
    cb->interact_done.callback = interact_done;
    cb->save_yourself_request.callback = save_yourself_request;
    cb->save_yourself_phase2_request.callback = phase2_request;
    cb->save_yourself_done.callback = save_yourself_done;
    cb->close_connection.callback = close_connection;
    cb->set_properties.callback = set_properties;
    cb->delete_properties.callback = delete_properties;
    cb->get_properties.callback = get_properties;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
            SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask |
            SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
    return 1;
}

static void accept_client(IceListenObj listener)
{
    IceAcceptStatus status;
    IceConn ice = IceAcceptConnection(listener, &status);
    if (!ice)
        return;
    IceConnectStatus cs;
    /* Runs the handshake to its end, with stdin and the other clients waiting meanwhile. An I/O
       error leaves cs at pending, so the connection is closed below like a refused one. */
    while ((cs = IceConnectionStatus(ice)) == IceConnectPending) {
        if (IceProcessMessages(ice, NULL, NULL) == IceProcessMessagesIOError)
            break;
    }
    if (cs != IceConnectAccepted) {
        IceSetShutdownNegotiation(ice, False);
        IceCloseConnection(ice);
    }
}

/* Returns 0 for "quit" alone. An unknown line, or a command with no client registered, does
   nothing and returns 1. The two shutdown commands differ only in the interaction style. */
static int command(const char *line)
{
    for (int i = 0; i < client_count; ++i) {
        SmsConn c = clients[i];
        if (strcmp(line, "shutdown") == 0)
            SmsSaveYourself(c, SmSaveBoth, True, SmInteractStyleAny, False);
        else if (strcmp(line, "shutdown-fast") == 0)
            SmsSaveYourself(c, SmSaveBoth, True, SmInteractStyleNone, False);
        else if (strcmp(line, "die") == 0 || strcmp(line, "die-close") == 0)
            SmsDie(c);
        else if (strcmp(line, "cancel") == 0)
            SmsShutdownCancelled(c);
    }
    if (strcmp(line, "die-close") == 0) {
        /* Every client has been sent Die by now. drop_connection() shortens the table, so the
           first entry is taken until none is left. */
        while (client_count > 0) {
            SmsConn c = clients[0];
            IceConn ice = SmsGetIceConnection(c);
            /* Pushes out what is still buffered, so that Die leaves before the connection closes. */
            IceFlush(ice);
            drop_connection(ice, c);
            say("dropped");
        }
    }
    return strcmp(line, "quit") != 0;
}

int main(void)
{
    char error[256];
    /* Registers the session protocol and its callbacks before any listener can bring in a client. */
    if (!SmsInitialize("tikmara-tests", "1", new_client, NULL, local_only, sizeof error, error)) {
        fprintf(stderr, "SmsInitialize: %s\n", error);
        return 1;
    }
    IceAddConnectionWatch(watch, NULL);
    IceSetIOErrorHandler(ignore_io_error);

    int count = 0;
    IceListenObj *listeners = NULL;
    if (!IceListenForConnections(&count, &listeners, sizeof error, error)) {
        fprintf(stderr, "IceListenForConnections: %s\n", error);
        return 1;
    }
    IceListenObj local = NULL;
    for (int i = 0; i < count; ++i) {
        IceSetHostBasedAuthProc(listeners[i], local_only);
        char *id = IceGetListenConnectionString(listeners[i]);
        /* The first local listener is the one announced and polled; the others stay unserved. */
        if (!local && id && strncmp(id, "local/", 6) == 0) {
            local = listeners[i];
            printf("listening %s\n", id);
            fflush(stdout);
        }
        free(id);
    }
    if (!local) {
        fprintf(stderr, "no local ICE transport\n");
        return 1;
    }

    char line[64];
    size_t used = 0;
    for (;;) {
        struct pollfd fds[2 + MAX_CONNS];
        fds[0].fd = STDIN_FILENO;
        fds[0].events = POLLIN;
        fds[1].fd = IceGetListenConnectionNumber(local);
        fds[1].events = POLLIN;
        /* Connections accepted during this round have no poll result yet, so the loop below keeps
           to this count. */
        const int n = conn_count;
        /* A copy, because dropping a connection moves the last one into its place in conns and
           would break the match with fds. */
        IceConn polled[MAX_CONNS];
        for (int i = 0; i < n; ++i) {
            polled[i] = conns[i];
            fds[2 + i].fd = IceConnectionNumber(conns[i]);
            fds[2 + i].events = POLLIN;
        }
        if (poll(fds, (nfds_t)(2 + n), -1) < 0)
            continue;

        if (fds[1].revents & POLLIN)
            accept_client(local);
        for (int i = 0; i < n; ++i) {
            if (fds[2 + i].revents & (POLLIN | POLLHUP | POLLERR)) {
                IceConn ice = polled[i];
                /* A client that closes in good order is dropped and reported by
                   close_connection(); this branch is for one whose connection just broke. */
                if (IceProcessMessages(ice, NULL, NULL) == IceProcessMessagesIOError) {
                    drop_connection(ice, client_of(ice));
                    say("closed");
                }
            }
        }
        /* Commands come after the clients, since "die-close" frees connections that polled still
           names. POLLHUP alone can mark the end of a pipe, and ignoring it would make the loop
           spin. */
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            /* One byte stays free for the terminator. Here used is always below 63, so the size is
               never 0 and a result of 0 does mean the end of input. */
            const ssize_t got = read(STDIN_FILENO, line + used, sizeof line - 1 - used);
            if (got <= 0)
                break;
            used += (size_t)got;
            line[used] = '\0';
            char *end;
            while ((end = strchr(line, '\n'))) {
                *end = '\0';
                if (!command(line))
                    goto done;
                used -= (size_t)(end + 1 - line);
                /* Moves the rest up with its terminator. From "die\nquit\n", used drops from 9 to
                   5 and 6 bytes move, leaving "quit\n" for the next pass. */
                memmove(line, end + 1, used + 1);
            }
            if (used == sizeof line - 1)
                used = 0; /* an overlong line: dropped */
        }
    }
done:
    IceFreeListenObjs(count, listeners);
    return 0;
}
