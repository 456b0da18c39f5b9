#!/usr/bin/env bash
# A sharded batch comparison on a Slurm cluster: job arrays spread the shards over the nodes.
# Every node must see the files at the paths the list names, and WORK (a shared folder).
# Submit with:  LIST=/shared/lists/archive.txt WORK=/shared/sonvera-run SHARDS=64 \
#                 bash sonvera-sharded.sbatch submit
# It submits four jobs, each waiting for the one before (afterok): the fingerprint array, the
# cache merge, the compare array, and the result merge, whose result is $WORK/result.txt, the
# file a single "sonvera -src_list $LIST -log result.txt" run writes.
#SBATCH --job-name=sonvera
#SBATCH --cpus-per-task=4
#SBATCH --mem=4G
#SBATCH --time=12:00:00
set -euo pipefail
: "${LIST:?the list of files}" "${WORK:?a folder every node sees}" "${SHARDS:=16}"
SIMILARITY=${SIMILARITY:-80}
CLI=${SONVERA_CLI:-sonvera-cli}

case ${1:-} in
  submit)
    mkdir -p "$WORK/logs"
    export LIST WORK SHARDS SIMILARITY
    common=(--export=ALL --output="$WORK/logs/%x-%A-%a.out" --parsable)
    fp=$(sbatch "${common[@]}" --array=1-"$SHARDS" --job-name=sonvera-fingerprint "$0" fingerprint)
    mc=$(sbatch "${common[@]}" --dependency=afterok:"$fp" --job-name=sonvera-merge-caches \
      "$0" merge-caches)
    cmp=$(sbatch "${common[@]}" --dependency=afterok:"$mc" --array=1-"$SHARDS" \
      --job-name=sonvera-compare "$0" compare)
    sbatch "${common[@]}" --dependency=afterok:"$cmp" --job-name=sonvera-merge-results \
      "$0" merge-results
    ;;
  fingerprint)  # shard K of N fingerprints every N-th file into a cache of its own
    "$CLI" fingerprint --shard "$SLURM_ARRAY_TASK_ID/$SHARDS" \
      --db "$WORK/cache$SLURM_ARRAY_TASK_ID.db" "$LIST"
    ;;
  merge-caches)
    caches=()
    for k in $(seq 1 "$SHARDS"); do caches+=("$WORK/cache$k.db"); done
    "$CLI" merge-caches "$WORK/merged.db" "${caches[@]}"
    ;;
  compare)  # shard K of N compares its rows with all files, reading the merged cache only
    "$CLI" compare --shard "$SLURM_ARRAY_TASK_ID/$SHARDS" --similarity "$SIMILARITY" \
      --db "$WORK/merged.db" --out "$WORK/part$SLURM_ARRAY_TASK_ID" "$LIST"
    ;;
  merge-results)
    parts=()
    for k in $(seq 1 "$SHARDS"); do parts+=("$WORK/part$k"); done
    # Exit code 1 means "duplicates found", which is no failure of the job.
    "$CLI" merge-results "$WORK/result.txt" "${parts[@]}" || [ $? -eq 1 ]
    ;;
  *)
    echo "usage: LIST=... WORK=... SHARDS=N bash $0 submit" >&2
    exit 2
    ;;
esac
