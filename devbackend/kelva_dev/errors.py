"""The answers other than success that handlers raise, and their shorthands."""


class HttpError(Exception):
    """An answer other than success, with the message the client will show."""

    def __init__(self, status, message, headers=()):
        super().__init__(message)
        self.status = status
        self.message = message
        self.headers = list(headers)


def bad_request(message):
    return HttpError(400, message)


def forbidden(message="Недостаточно прав"):
    return HttpError(403, message)


def not_found(message):
    return HttpError(404, message)
