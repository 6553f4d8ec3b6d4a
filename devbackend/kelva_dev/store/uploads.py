"""Uploaded files' records (the bytes are in the uploads folder)."""


class UploadsStore:
    def add_upload(self, file_id, filename, size, content_type, now):
        with self.tx() as db:
            db.execute(
                "INSERT INTO uploads VALUES (?,?,?,?,?)",
                (file_id, filename, size, content_type, now),
            )

    def uploads(self, file_ids):
        with self.read() as db:
            found = {}
            for file_id in file_ids:
                row = db.execute("SELECT * FROM uploads WHERE file_id=?", (file_id,)).fetchone()
                if row is not None:
                    found[file_id] = {
                        "file_id": row["file_id"],
                        "filename": row["filename"],
                        "size": row["size"],
                    }
        return found
