"""Uploaded files, kept under a generated id until a chat message names them."""

import os
import secrets

from ..clock import now_iso
from ..uploads import parse_upload
from .table import Access, Route


def upload(app, req):
    filename, content_type, data = parse_upload(req, app.options.upload_limit)
    file_id = secrets.token_hex(16)
    path = os.path.join(app.uploads_dir, file_id)
    tmp = path + ".part"
    try:
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, path)
        app.store.add_upload(file_id, filename, len(data), content_type, now_iso())
    except BaseException:
        for p in (tmp, path):
            if os.path.exists(p):
                os.remove(p)
        raise
    app.journal.logger("server").info(f"файл принят: {file_id}, {len(data)} байт")
    return {"file_id": file_id, "filename": filename, "size": len(data)}


ROUTES = [
    Route("POST", "/upload", Access.USER, upload, log_body=False),
]
